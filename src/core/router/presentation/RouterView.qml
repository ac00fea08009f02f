import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material as Style
import QtQml.Models
import Velmorin

// Shows the router's pages: the base page (the shell's body, or a page outside the shell) in
// a StackView, and the pages above it as full-screen dialogs or a modal bottom sheet. The shell
// hosts it as its body and hides its navigation while `shellShown` is false.
Item {
    id: root

    readonly property string location: viewModel.location
    readonly property bool shellShown: viewModel.shellShown

    function go(location) { viewModel.go(location) }

    RouterViewModel {
        id: viewModel
        objectName: "routerViewModel"
        onPagesChanged: root.showBase()
        Component.onCompleted: attachRoot(root)
    }

    property int shownBaseKey: -1
    // The keys of the pages in `body`, bottom first.
    property var shownKeys: []
    Component.onCompleted: showBase()

    // A page pushed over the shown one keeps it below (the sign-in page under the recovery
    // page keeps what was typed) and going back shows it again; any other change replaces the
    // pages.
    function showBase() {
        const page = viewModel.base
        if (page.key === shownBaseKey) return
        shownBaseKey = page.key
        const operation = page.kind === "plain" ? StackView.Immediate : StackView.ReplaceTransition
        const below = shownKeys.indexOf(page.key)
        const top = shownKeys.length > 0 ? shownKeys[shownKeys.length - 1] : -1
        if (body.depth === 0) {
            body.push(page.url, page.properties, StackView.Immediate)
            shownKeys = [page.key]
        } else if (below >= 0 && below < body.depth - 1) {
            body.pop(body.get(below), page.kind === "plain" ? StackView.Immediate : StackView.PopTransition)
            shownKeys = shownKeys.slice(0, below + 1)
        } else if (viewModel.baseKeys.indexOf(top) >= 0) {
            body.push(page.url, page.properties,
                      page.kind === "plain" ? StackView.Immediate : StackView.PushTransition)
            shownKeys = shownKeys.concat([page.key])
        } else {
            body.replace(null, page.url, page.properties, operation)
            shownKeys = [page.key]
        }
    }

    StackView {
        id: body
        objectName: "routerBody"
        anchors.fill: parent
        // Said again here: the style's colours reach pages the view makes after a theme switch
        // only from an item that sets them itself.
        Style.Material.theme: Theme.materialTheme
        Style.Material.foreground: Theme.materialForeground
        Style.Material.background: Theme.materialBackground
    }

    // The window's overlay layer: pages above the shell cover the whole window.
    readonly property Item overlayLayer: Overlay.overlay

    Instantiator {
        model: viewModel.overlays

        delegate: Popup {
            id: overlay
            required property var modelData
            readonly property bool sheet: modelData.kind === "sheet"
            property bool leaving: false

            objectName: "routerOverlay_" + modelData.name
            parent: root.overlayLayer
            modal: true
            // Takes the keyboard: Tab stays among the page's controls and Escape closes it.
            focus: true
            Overlay.modal: Scrim {}
            visible: true
            padding: 0
            width: parent ? parent.width : 0
            height: sheet ? Math.min(implicitHeight, parent ? parent.height * 0.9 : 0)
                          : (parent ? parent.height : 0)
            y: parent ? parent.height - height : 0
            closePolicy: sheet ? Popup.CloseOnEscape | Popup.CloseOnPressOutside
                               : Popup.CloseOnEscape
            onClosed: if (!leaving) viewModel.dismiss(modelData.key)
            Component.onDestruction: leaving = true

            contentItem: Loader {
                focus: true
                // The overlay layer is not inside the window's content, so the pages above the
                // shell take the reading direction here.
                LayoutMirroring.enabled: I18n.rightToLeft
                LayoutMirroring.childrenInherit: true
                Component.onCompleted: setSource(overlay.modelData.url, overlay.modelData.properties)
            }
        }
    }
}
