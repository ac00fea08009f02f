import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velmorin

// The engine options page: the options menu (copy anonymous, copy all, import, reset) and the
// tip on experimental features. The options themselves are edited on the settings pages and in
// the quick settings. Opened with a section, it scrolls that section's view under the app bar.
Page {
    id: page
    objectName: "configOptionsPage"

    // The route's "section" parameter ("warp", "fragment"); "" for none.
    property string section: ""

    ConfigOptionsViewModel {
        id: viewModel
        section: page.section
    }

    background: Rectangle { color: Theme.pageBackground }

    header: NestedAppBar {
        title: I18n.t.config.pageTitle
        forceElevated: scroller.contentY > 0

        ToolButton {
            id: menuButton
            objectName: "optionsMenuButton"
            icon.source: "qrc:/Velmorin/assets/icons/more_vert.svg"
            icon.color: Theme.colors.onSurfaceVariant
            display: AbstractButton.IconOnly
            text: qsTranslate("QQuickMenu", "More options")
            Accessible.name: text
            onClicked: optionsMenu.open()

            FittedMenu {
                id: optionsMenu
                objectName: "optionsMenu"
                y: menuButton.height

                MenuItem {
                    objectName: "exportAnonymousItem"
                    height: 48
                    text: I18n.t.settings.exportOptions
                    Accessible.name: text
                    onTriggered: viewModel.exportOptions(true)
                }
                MenuItem {
                    objectName: "exportAllItem"
                    height: 48
                    text: I18n.t.settings.exportAllOptions
                    Accessible.name: text
                    onTriggered: viewModel.exportOptions(false)
                }
                MenuItem {
                    objectName: "importItem"
                    height: 48
                    text: I18n.t.settings.importOptions
                    Accessible.name: text
                    onTriggered: viewModel.importOptions()
                }
                MenuItem {
                    objectName: "resetItem"
                    height: 48
                    text: I18n.t.config.resetBtn
                    Accessible.name: text
                    onTriggered: viewModel.resetOptions()
                }
            }
        }
    }

    Flickable {
        id: scroller
        objectName: "configOptionsScroller"
        anchors.fill: parent
        contentWidth: width
        contentHeight: body.implicitHeight
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}

        ColumnLayout {
            id: body
            width: scroller.width
            spacing: 0

            TipCard {
                objectName: "experimentalTip"
                text: I18n.t.settings.experimentalMsg
            }
        }

        NumberAnimation {
            id: scrollAnimation
            target: scroller
            property: "contentY"
            duration: 500
            easing.type: Easing.OutCubic
        }
    }

    // Once the page is laid out: the view marked with the section's key, if one is, scrolls
    // to just under the app bar.
    function scrollToSection() {
        if (!viewModel.sectionKey) return
        const marked = findMarked(body, viewModel.sectionKey)
        if (!marked) return
        const top = marked.mapToItem(scroller, 0, 0).y
        const target = Math.max(0, Math.min(scroller.contentY + top,
                                            scroller.contentHeight - scroller.height))
        scrollAnimation.to = target
        scrollAnimation.start()
    }

    function findMarked(item, key) {
        if (item.objectName === key) return item
        for (let i = 0; i < item.children.length; ++i) {
            const found = findMarked(item.children[i], key)
            if (found) return found
        }
        return null
    }

    Component.onCompleted: Qt.callLater(scrollToSection)
}
