import QtQuick
import QtQuick.Layouts

// The toasts of a window's context, stacked at the bottom centre, newest at the bottom.
Item {
    id: toastLayer

    // The ToastHost of the window's context.
    property var host: null
    // Room kept free under the toasts (a page's input line).
    property real bottomMargin: 0

    anchors.fill: parent
    z: 1000

    ColumnLayout {
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 24 + toastLayer.bottomMargin
        width: Math.min(parent.width - 32, 560)
        spacing: 8

        Repeater {
            model: toastLayer.host
            delegate: ToastView {
                id: toastItem
                required property var toastId
                objectName: "toast"
                Layout.alignment: Qt.AlignHCenter
                Layout.maximumWidth: toastItem.parent ? toastItem.parent.width : 560
                onDismissRequested: toastLayer.host.dismiss(toastItem.toastId)
            }
        }
    }
}
