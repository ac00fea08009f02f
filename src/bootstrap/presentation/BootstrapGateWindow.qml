import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Velmorin

// The top-level view of the boot gate: the boot screen, the fatal screen, or, once start-up is
// over, the application's root view (`appSource`). Closing the window before the hand-over ends
// the client.
ApplicationWindow {
    id: window

    required property QtObject gate
    // The application's root view, shown in the phase "done".
    property url appSource
    // While true the window shows its background alone: the host holds the first screen back
    // until the window's first frame is on the screen.
    property bool screenHeld: false

    width: 868
    height: 668
    minimumWidth: 368
    minimumHeight: 568
    visible: true
    title: bootModel.texts["appTitle"]
    color: bootModel.colors.background
    // The boot screens' colours, then the application's theme, which the user may change: the
    // style's colours of every control (switches, the dialogs on the overlay) follow it. The
    // application's Theme is not touched before it exists.
    readonly property bool appShown: bootModel.phase === "done"
    Material.theme: appShown ? Theme.materialTheme : (bootModel.dark ? Material.Dark : Material.Light)
    Material.accent: appShown ? Theme.materialAccent : bootModel.colors.accent
    Material.primary: appShown ? Theme.materialPrimary : bootModel.colors.accent
    Material.foreground: appShown ? Theme.materialForeground : bootModel.colors.text
    Material.background: appShown ? Theme.materialBackground : bootModel.colors.surface
    Behavior on color { ColorAnimation { duration: 200 } }
    // Buttons show their texts as written (the style would put every label in capitals); the
    // application's views inherit it when they take over the window.
    font.capitalization: Font.MixedCase
    // The application's views draw with the theme's family, which joins the letters of the
    // interface language (Urdu's heh goal and yeh barree are missing from the default face).
    font.family: appShown ? Theme.fontFamily : Qt.application.font.family

    BootScreenModel {
        id: bootModel
        gate: window.gate
    }

    onClosing: (close) => {
        if (bootModel.phase !== "done") {
            close.accepted = false
            bootModel.quit()
        }
    }

    // The screens load by address, so that their types are read when one is first shown and not
    // before the window's first frame.
    Loader {
        id: view
        objectName: "bootGateView"
        anchors.fill: parent
        focus: true
        active: !window.screenHeld
        LayoutMirroring.enabled: bootModel.rightToLeft
        LayoutMirroring.childrenInherit: true

        readonly property string screen: bootModel.phase === "fatalError" ? "FatalErrorScreen.qml"
                                       : bootModel.phase === "done" ? "" : "BootScreen.qml"

        function show() {
            if (!active)
                return
            if (screen === "")
                setSource(window.appSource)
            else
                setSource(Qt.resolvedUrl(screen), { vm: bootModel })
        }
        onScreenChanged: show()
        onActiveChanged: show()
        Component.onCompleted: show()
    }
}
