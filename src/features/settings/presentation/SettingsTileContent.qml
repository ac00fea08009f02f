import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velmorin

// What a settings tile shows: its icon, title and subtitle, and an optional trailing view.
RowLayout {
    id: content

    property string glyph
    property string title
    property string subtitle
    property color titleColor: Theme.colors.onSurface
    property bool strongTitle: false
    default property alias trailing: trailingSlot.data

    spacing: 16
    AppIcon {
        glyph: content.glyph
        color: content.titleColor === Theme.colors.onSurface ? Theme.colors.onSurfaceVariant
                                                             : content.titleColor
        Layout.alignment: Qt.AlignVCenter
    }
    ColumnLayout {
        spacing: 2
        Layout.fillWidth: true
        Label {
            text: content.title
            textFormat: Text.PlainText
            horizontalAlignment: Text.AlignLeft
            wrapMode: Text.Wrap
            color: content.titleColor
            font.weight: content.strongTitle ? Font.DemiBold : Font.Normal
            Layout.fillWidth: true
        }
        Label {
            visible: text !== ""
            text: content.subtitle
            textFormat: Text.PlainText
            horizontalAlignment: Text.AlignLeft
            wrapMode: Text.Wrap
            color: Theme.colors.onSurfaceVariant
            font.pixelSize: 13
            Layout.fillWidth: true
        }
    }
    Item {
        id: trailingSlot
        implicitWidth: childrenRect.width
        implicitHeight: childrenRect.height
        Layout.alignment: Qt.AlignVCenter
    }
}
