import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The toasts of a window's context, stacked at the bottom centre, newest at the bottom. They
// float above everything of the window, open dialogs and their dimming included (a dialog's
// failure shows while the dialog stays): a popup of their own, open while there are toasts,
// which takes neither the focus nor the clicks beside the toasts.
Item {
    id: toastLayer

    // The ToastHost of the window's context.
    property var host: null
    // Room kept free under the toasts (a page's input line).
    property real bottomMargin: 0

    anchors.fill: parent

    Popup {
        id: popup
        objectName: "toastPopup"
        // Above every dialog (their popups stand at 0).
        z: 1000
        modal: false
        dim: false
        focus: false
        closePolicy: Popup.NoAutoClose
        padding: 0
        background: null
        enter: null
        exit: null
        visible: toasts.count > 0
        width: Math.min(toastLayer.width - 32, 560, column.implicitWidth)
        x: Math.round((toastLayer.width - width) / 2)
        y: toastLayer.height - 24 - toastLayer.bottomMargin - height

        contentItem: ColumnLayout {
            id: column
            spacing: 8

            Repeater {
                id: toasts
                model: toastLayer.host
                delegate: ToastView {
                    id: toastItem
                    required property var toastId
                    objectName: "toast"
                    Layout.alignment: Qt.AlignHCenter
                    Layout.maximumWidth: Math.min(toastLayer.width - 32, 560)
                    onDismissRequested: toastLayer.host.dismiss(toastItem.toastId)
                }
            }
        }
    }
}
