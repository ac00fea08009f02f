import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Velmorin

// The outbound groups: the members of the first group in a grid, the sort menu and the delay
// test. Logic lives in ProxiesOverviewViewModel; this file only lays out.
Page {
    id: page

    title: I18n.t.proxies.pageTitle
    background: Rectangle { color: Theme.pageBackground }

    ProxiesOverviewViewModel {
        id: viewModel
        objectName: "proxiesViewModel"
    }

    header: NestedAppBar {
        title: I18n.t.proxies.pageTitle
        forceElevated: grid.visible && grid.contentY > grid.originY

        ToolButton {
            id: sortButton
            objectName: "sortButton"
            icon.source: "qrc:/Velmorin/assets/icons/sort.svg"
            icon.color: Theme.colors.onSurfaceVariant
            display: AbstractButton.IconOnly
            text: I18n.t.proxies.sortTooltip
            Accessible.name: text
            ToolTip.visible: hovered || visualFocus
            ToolTip.text: text
            onClicked: sortMenu.open()

            FittedMenu {
                id: sortMenu
                objectName: "sortMenu"
                y: sortButton.height

                Repeater {
                    model: viewModel.sortOptions
                    delegate: MenuItem {
                        required property var modelData
                        objectName: "sort_" + modelData.mode
                        implicitHeight: 48
                        text: modelData.text
                        checkable: true
                        checked: viewModel.sortMode === modelData.mode
                        Accessible.name: modelData.text
                        onTriggered: viewModel.setSort(modelData.mode)
                    }
                }
            }
        }
    }

    SliverLoadingBodyPlaceholder {
        objectName: "loadingPlaceholder"
        anchors.fill: parent
        visible: viewModel.status === "loading"
        accessibleName: I18n.t.proxies.pageTitle
    }

    SliverErrorBodyPlaceholder {
        objectName: "errorPlaceholder"
        anchors.fill: parent
        visible: viewModel.status === "error"
        message: viewModel.errorText
        icon: "error"
    }

    Label {
        objectName: "emptyMessage"
        anchors.centerIn: parent
        visible: viewModel.status === "empty"
        text: I18n.t.proxies.emptyProxiesMsg
        textFormat: Text.PlainText
        font.pixelSize: 16
        Accessible.name: text
    }

    GridView {
        id: grid
        objectName: "proxyGrid"

        readonly property int columns: viewModel.columnsFor(page.width)

        anchors.fill: parent
        anchors.leftMargin: 8
        anchors.rightMargin: 8
        visible: viewModel.status === "data"
        clip: true
        model: viewModel.tiles
        cellWidth: Math.floor(width / columns)
        cellHeight: 68
        bottomMargin: 88  // keeps the last row clear of the test button
        keyNavigationEnabled: true
        activeFocusOnTab: true
        Accessible.role: Accessible.List
        Accessible.name: I18n.t.proxies.pageTitle

        delegate: ProxyTile {
            width: grid.cellWidth
            height: grid.cellHeight
            delayColor: viewModel.delayColor(delay, Theme.dark)
            onActivated: viewModel.select(tag)
        }
    }

    RoundButton {
        objectName: "testDelayButton"
        visible: viewModel.status === "data"
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 16
        width: 56
        height: 56
        radius: 16
        Material.background: Theme.colors.primaryContainer
        Material.foreground: Theme.colors.onPrimaryContainer
        Material.elevation: 6
        icon.source: "qrc:/Velmorin/assets/icons/bolt.svg"
        icon.color: Theme.colors.onPrimaryContainer
        display: AbstractButton.IconOnly
        text: I18n.t.proxies.delayTestTooltip
        Accessible.name: text
        ToolTip.visible: hovered || visualFocus
        ToolTip.text: text
        onClicked: viewModel.testDelay()
    }
}
