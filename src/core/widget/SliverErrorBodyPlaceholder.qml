import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velmorin

// Fills the rest of a page with an icon (when given), a gap of 16 and a message, centred.
Item {
    id: root

    property string message
    // An icon name of AppIcon; none when empty.
    property string icon: ""

    Layout.fillWidth: true
    Layout.fillHeight: true
    implicitHeight: column.implicitHeight + 32
    Accessible.role: Accessible.AlertMessage
    Accessible.name: message

    ColumnLayout {
        id: column
        anchors.centerIn: parent
        width: Math.min(parent.width - 32, 480)
        spacing: 16

        AppIcon {
            visible: root.icon !== ""
            glyph: root.icon
            size: 48
            color: Theme.colors.onSurfaceVariant
            Layout.alignment: Qt.AlignHCenter
        }
        Label {
            Layout.fillWidth: true
            text: root.message
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
            color: Theme.colors.onSurfaceVariant
            font.pixelSize: 16
            Accessible.ignored: true
        }
    }
}
