import QtQuick
import Velmorin

// The layer of a window that shows its toasts and dialogs. Put one in every window; the shell's
// sets `shell: true`, so that toasts meant for the shell appear on it.
//
//   AppOverlay { id: overlay; shell: true }   ...   viewModel.context: overlay.context
Item {
    id: overlay

    property alias shell: viewContext.shell
    // Room kept free under the toasts (a page's input line at the bottom).
    property alias toastBottomMargin: toasts.bottomMargin
    readonly property alias context: viewContext

    anchors.fill: parent
    z: 1000

    OverlayContext { id: viewContext }

    ToastLayer { id: toasts; host: viewContext.toasts }

    Component {
        id: dialogComponent
        AppDialog {}
    }

    Connections {
        target: viewContext.dialogs
        function onOpened(request) {
            // A custom dialog's view is a Dialog like AppDialog: it answers the request when it
            // closes and destroys itself.
            const component = request.kind === "custom" ? Qt.createComponent(request.view) : dialogComponent
            if (component.status !== Component.Ready) {
                console.warn("cannot show the dialog " + request.view + ": " + component.errorString())
                request.dismiss()
                return
            }
            const properties = request.kind === "custom" ? { request: request, context: viewContext }
                                                         : { request: request }
            component.createObject(overlay, properties).open()
        }
    }
}
