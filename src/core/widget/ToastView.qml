import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Velmorin

// One toast: the icon of its kind and its message, on a background of its kind (red for errors,
// orange for warnings, green for successes, the inverse surface for plain messages). A click
// closes it.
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
    // Deep shades of red, orange and green, so that white text stays readable on them.
    readonly property color backgroundColor: kind === "error" ? "#c62828"
                                           : kind === "warning" ? "#e65100"
                                           : kind === "success" ? "#2e7d32"
                                           : Theme.colors.inverseSurface
    readonly property color textColor: kind === "info" || kind === "" ? Theme.colors.onInverseSurface : "#ffffff"
    background: Rectangle {
        objectName: "toastBackground"
        radius: 8
        color: toast.backgroundColor
    }
    Accessible.role: Accessible.AlertMessage
    Accessible.name: message

    contentItem: RowLayout {
        spacing: 12
        AppIcon {
            glyph: toast.kind === "warning" ? "error" : toast.kind
            color: toast.kind === "info" ? Theme.colors.inversePrimary : toast.textColor
        }
        Label {
            Layout.fillWidth: true
            Layout.maximumWidth: 480
            text: toast.message
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: toast.textColor
            Accessible.ignored: true
        }
    }

    TapHandler { onTapped: toast.dismissRequested() }
}
