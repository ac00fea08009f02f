import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velmorin

// The navigation shell around the router's pages: a drawer below 600 logical pixels, a
// collapsed rail from 600 to 839, an extended rail with the traffic statistics from 840. The
// navigation hides while the router shows a page outside the shell (intro, link target).
// Left and Right move the keyboard focus between the rail (or the drawer) and the body.
Item {
    id: shell

    // The window overlay's context (the shell's scaffold): its drawer flag and requests.
    property var shellContext: null
    readonly property bool shellShown: routerView.shellShown
    readonly property bool drawerLayout: viewModel.layout === "drawer"

    RootScaffoldViewModel {
        id: viewModel
        objectName: "rootScaffoldViewModel"
        windowWidth: shell.width
        onCloseDrawerRequested: drawer.close()
    }

    Binding {
        target: shell.shellContext
        when: shell.shellContext !== null
        property: "hasDrawer"
        value: shell.drawerLayout && shell.shellShown
    }
    Connections {
        target: shell.shellContext
        function onDrawerRequested() { drawer.open() }
    }
    onDrawerLayoutChanged: if (!drawerLayout) drawer.close()

    Keys.onPressed: (event) => {
        if (!shell.shellShown) return
        if (event.key === Qt.Key_Left) {
            viewModel.moveLeft(rail, body)
            event.accepted = true
        } else if (event.key === Qt.Key_Right) {
            viewModel.moveRight(rail, body)
            event.accepted = true
        }
    }

    RowLayout {
        anchors.fill: parent
        spacing: 0

        FocusScope {
            id: rail
            objectName: "railScope"
            visible: shell.shellShown && !shell.drawerLayout
            Layout.fillHeight: true
            Layout.preferredWidth: viewModel.railWidth

            NavigationRail {
                objectName: "navigationRail"
                anchors.fill: parent
                extended: viewModel.layout === "extendedRail"
                destinations: viewModel.destinations
                selectedIndex: viewModel.selectedIndex
                trailing: extended ? statsComponent : null
                onSelected: (index) => viewModel.select(index)
            }
        }
        Rectangle {
            visible: rail.visible
            Layout.fillHeight: true
            Layout.preferredWidth: 1
            color: Theme.colors.outlineVariant
        }
        FocusScope {
            id: body
            objectName: "bodyScope"
            Layout.fillWidth: true
            Layout.fillHeight: true
            focus: true

            RouterView {
                id: routerView
                objectName: "routerView"
                anchors.fill: parent
            }
        }
    }

    Component {
        id: statsComponent
        SideBarStatsOverview {}
    }

    Drawer {
        id: drawer
        objectName: "shellDrawer"
        Overlay.modal: Scrim {}
        width: viewModel.drawerWidth
        height: shell.height
        edge: I18n.rightToLeft ? Qt.RightEdge : Qt.LeftEdge
        interactive: shell.drawerLayout && shell.shellShown
        onVisibleChanged: viewModel.drawerOpen = visible

        contentItem: FocusScope {
            LayoutMirroring.enabled: I18n.rightToLeft
            LayoutMirroring.childrenInherit: true
            // Built only in the drawer layout, the one that opens the drawer.
            Loader {
                anchors.fill: parent
                active: shell.drawerLayout
                focus: true
                sourceComponent: NavigationRail {
                    objectName: "drawerRail"
                    extended: true
                    namePrefix: "drawerDestination_"
                    destinations: viewModel.destinations
                    selectedIndex: viewModel.selectedIndex
                    onSelected: (index) => viewModel.select(index)
                    focus: true
                }
            }
        }
    }
}
