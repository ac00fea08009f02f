import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Velmorin

// One toast: the icon of its kind and its message on an inverse surface. A click closes it.
Pane {
    id: toast

    required property string message
    // "info", "error", "success" or "warning".
    required property string kind
    signal dismissRequested()

    padding: 12
    leftPadding: 16
    rightPadding: 16
    Material.elevation: 6
    background: Rectangle {
        radius: 8
        color: Theme.colors.inverseSurface
    }
    Accessible.role: Accessible.AlertMessage
    Accessible.name: message

    contentItem: RowLayout {
        spacing: 12
        AppIcon {
            glyph: toast.kind === "warning" ? "error" : toast.kind
            color: toast.kind === "error" ? Theme.colors.errorContainer
                 : toast.kind === "warning" ? "#ffb74d"
                 : toast.kind === "success" ? Theme.connectionConnected
                 : Theme.colors.inversePrimary
        }
        Label {
            Layout.fillWidth: true
            Layout.maximumWidth: 480
            text: toast.message
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: Theme.colors.onInverseSurface
            Accessible.ignored: true
        }
    }

    TapHandler { onTapped: toast.dismissRequested() }
}
