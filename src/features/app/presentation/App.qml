import QtQuick
import QtQuick.Controls
import Velmorin

// The root view of the running client, shown in the main window once start-up is done: the
// application-wide wrappers and notices (AppViewModel) around the routed application in its
// navigation shell, mirrored for right-to-left languages.
Item {
    id: root

    anchors.fill: parent
    LayoutMirroring.enabled: I18n.rightToLeft
    LayoutMirroring.childrenInherit: true

    AppViewModel {
        id: viewModel
        objectName: "appViewModel"
        window: root.Window.window
        overlayContext: overlay.context
    }

    AdaptiveRootScaffold {
        id: scaffold
        objectName: "adaptiveRootScaffold"
        anchors.fill: parent
        focus: true
        shellContext: overlay.context
    }

    AppOverlay {
        id: overlay
        shell: scaffold.shellShown
    }
}
