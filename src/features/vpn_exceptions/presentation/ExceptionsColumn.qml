import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velmorin

// One list of the VPN exceptions page: a header with icon, title and count, then the entries,
// each with a move and a remove button.
ColumnLayout {
    id: column

    property string title
    property string glyph
    property var rows: []
    property bool viaVpn: false

    signal moveRequested(string value)
    signal removeRequested(string value)

    readonly property var texts: I18n.t.settings.vpnExceptions

    spacing: 0

    Rectangle {
        Layout.fillWidth: true
        implicitHeight: headerRow.implicitHeight + 16
        readonly property color base: column.viaVpn ? Theme.colors.primaryContainer
                                                    : Theme.colors.surfaceContainerHighest
        color: Qt.rgba(base.r, base.g, base.b, column.viaVpn ? 0.5 : 0.6)
        RowLayout {
            id: headerRow
            anchors.fill: parent
            anchors.leftMargin: 12
            anchors.rightMargin: 12
            spacing: 8
            AppIcon { glyph: column.glyph; size: 16; color: Theme.colors.primary }
            Label {
                objectName: column.objectName + "Title"
                Layout.fillWidth: true
                text: column.title + " (" + column.rows.length + ")"
                elide: Text.ElideRight
                font.weight: Font.Medium
                textFormat: Text.PlainText
            }
        }
    }
    Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: Theme.colors.outlineVariant }

    Label {
        visible: column.rows.length === 0
        Layout.fillWidth: true
        Layout.fillHeight: true
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        text: column.texts.emptyColumn
        color: Theme.colors.onSurfaceVariant
        textFormat: Text.PlainText
    }

    ListView {
        objectName: column.objectName + "List"
        visible: column.rows.length > 0
        Layout.fillWidth: true
        Layout.fillHeight: true
        clip: true
        model: column.rows
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}

        delegate: ItemDelegate {
            id: row
            required property var modelData
            required property int index
            width: ListView.view.width
            objectName: "row_" + modelData.value
            Accessible.name: modelData.value
            ToolTip.visible: hovered
            ToolTip.text: modelData.value
            leftPadding: 12
            rightPadding: 4
            topPadding: 2
            bottomPadding: 2

            contentItem: RowLayout {
                spacing: 8
                AppIcon {
                    glyph: row.modelData.domain ? "public" : "lan"
                    size: 18
                    color: Theme.colors.onSurfaceVariant
                }
                Label {
                    id: rowLabel
                    Layout.fillWidth: true
                    text: row.modelData.value
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    textFormat: Text.PlainText
                }
                ToolButton {
                    objectName: "move_" + row.modelData.value
                    icon.source: "qrc:/Velmorin/assets/icons/swap.svg"
                    icon.width: 18
                    icon.height: 18
                    icon.color: Theme.colors.onSurfaceVariant
                    display: AbstractButton.IconOnly
                    text: column.texts.moveTooltip
                    Accessible.name: text + ": " + row.modelData.value
                    ToolTip.visible: hovered
                    ToolTip.text: text
                    implicitWidth: 36
                    implicitHeight: 36
                    onClicked: column.moveRequested(row.modelData.value)
                }
                ToolButton {
                    objectName: "remove_" + row.modelData.value
                    icon.source: "qrc:/Velmorin/assets/icons/close.svg"
                    icon.width: 18
                    icon.height: 18
                    icon.color: Theme.colors.onSurfaceVariant
                    display: AbstractButton.IconOnly
                    text: column.texts.deleteTooltip
                    Accessible.name: text + ": " + row.modelData.value
                    ToolTip.visible: hovered
                    ToolTip.text: text
                    implicitWidth: 36
                    implicitHeight: 36
                    onClicked: column.removeRequested(row.modelData.value)
                }
            }
            Rectangle {
                anchors.bottom: parent.bottom
                width: parent.width
                height: 1
                color: Theme.colors.outlineVariant
                visible: row.index < column.rows.length - 1
            }
        }
    }
}
