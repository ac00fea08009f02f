import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velmorin

// One row of a StatsCard: `label` (a view) at the start, `value` (a text) or `dataView` (a view)
// at the end; `semanticLabel` shows as the label's tooltip.
RowLayout {
    id: row

    property Component label
    property Component dataView: null
    property string value
    property color valueColor: Theme.colors.onSurface
    property string semanticLabel

    Layout.fillWidth: true
    spacing: 8
    Accessible.role: Accessible.StaticText
    Accessible.name: semanticLabel
    Accessible.description: value

    Loader {
        id: labelLoader
        sourceComponent: row.label
        Layout.alignment: Qt.AlignVCenter
        HoverHandler { id: labelHover }
        ToolTip.visible: row.semanticLabel !== "" && labelHover.hovered
        ToolTip.text: row.semanticLabel
    }
    Loader {
        Layout.fillWidth: true
        Layout.alignment: Qt.AlignVCenter
        sourceComponent: row.dataView !== null ? row.dataView : valueText
    }
    Component {
        id: valueText
        Label {
            text: row.value
            textFormat: Text.PlainText
            horizontalAlignment: Text.AlignRight
            elide: Text.ElideRight
            maximumLineCount: 1
            font.pixelSize: 12
            font.weight: Font.Light
            color: row.valueColor
        }
    }
}
