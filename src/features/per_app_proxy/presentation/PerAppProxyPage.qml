import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Velmorin

// Per-app routing: the mode, then the running programs to tick for it. Logic lives in
// PerAppProxyViewModel; this file only lays out.
Page {
    id: page

    readonly property string searchLabel: qsTranslate("QShortcut", "Search")
    readonly property string cancelLabel: qsTranslate("QPlatformTheme", "Cancel")

    background: Rectangle { color: Theme.pageBackground }

    PerAppProxyViewModel {
        id: viewModel
        objectName: "perAppProxyViewModel"
    }

    header: ToolBar {
        implicitHeight: 56
        Material.elevation: list.contentY > 0 ? 2 : 0
        Material.background: Theme.pageBackground
        Material.foreground: Theme.colors.onSurface
        leftPadding: 4
        rightPadding: 4
        Accessible.role: Accessible.ToolBar
        Accessible.name: I18n.t.settings.network.perAppProxyPageTitle

        RowLayout {
            anchors.fill: parent
            spacing: 4

            ToolButton {
                objectName: "closeButton"
                visible: !viewModel.searching
                icon.source: "qrc:/Velmorin/assets/icons/close.svg"
                icon.color: Theme.colors.onSurfaceVariant
                display: AbstractButton.IconOnly
                text: qsTranslate("QPlatformTheme", "Close")
                Accessible.name: text
                ToolTip.visible: hovered
                ToolTip.text: text
                onClicked: viewModel.leave()
            }
            ToolButton {
                objectName: "closeSearchButton"
                visible: viewModel.searching
                icon.source: "qrc:/Velmorin/assets/icons/per_app/close.svg"
                icon.color: Theme.colors.onSurfaceVariant
                display: AbstractButton.IconOnly
                text: page.cancelLabel
                Accessible.name: text
                ToolTip.visible: hovered
                ToolTip.text: text
                onClicked: viewModel.closeSearch()
            }
            TextField {
                id: searchField
                objectName: "searchField"
                visible: viewModel.searching
                Layout.fillWidth: true
                background: null
                topPadding: 4
                bottomPadding: 4
                placeholderText: page.searchLabel + "..."
                Accessible.name: page.searchLabel
                text: viewModel.query
                onTextEdited: viewModel.query = text
                onVisibleChanged: if (visible) forceActiveFocus()
                Keys.onEscapePressed: viewModel.closeSearch()
            }
            Label {
                visible: !viewModel.searching
                Layout.fillWidth: true
                text: I18n.t.settings.network.perAppProxyPageTitle
                textFormat: Text.PlainText
                elide: Label.ElideRight
                font.pixelSize: 22
                color: Theme.colors.onSurface
            }
            ToolButton {
                objectName: "addExecutableButton"
                visible: !viewModel.searching
                icon.source: "qrc:/Velmorin/assets/icons/per_app/add.svg"
                icon.color: Theme.colors.onSurfaceVariant
                display: AbstractButton.IconOnly
                text: I18n.t.settings.network.addExecutable
                Accessible.name: text
                ToolTip.visible: hovered
                ToolTip.text: text
                onClicked: viewModel.addExecutable()
            }
            ToolButton {
                objectName: "searchButton"
                visible: !viewModel.searching
                icon.source: "qrc:/Velmorin/assets/icons/per_app/search.svg"
                icon.color: Theme.colors.onSurfaceVariant
                display: AbstractButton.IconOnly
                text: page.searchLabel
                Accessible.name: text
                ToolTip.visible: hovered
                ToolTip.text: text
                onClicked: viewModel.openSearch()
            }
            ToolButton {
                id: moreButton
                objectName: "moreButton"
                visible: !viewModel.searching
                icon.source: "qrc:/Velmorin/assets/icons/per_app/more.svg"
                icon.color: Theme.colors.onSurfaceVariant
                display: AbstractButton.IconOnly
                text: qsTranslate("QQuickMenu", "More options")
                Accessible.name: text
                onClicked: moreMenu.open()

                FittedMenu {
                    id: moreMenu
                    objectName: "moreMenu"
                    y: moreButton.height

                    MenuItem {
                        objectName: "refreshAppsItem"
                        implicitHeight: 48
                        text: I18n.t.settings.network.refreshApps
                        onTriggered: viewModel.refresh()
                    }
                    MenuItem {
                        objectName: "systemAppsItem"
                        implicitHeight: 48
                        text: viewModel.showSystemApps ? I18n.t.settings.network.hideSystemApps
                                                       : I18n.t.settings.network.showSystemApps
                        onTriggered: viewModel.toggleSystemApps()
                    }
                    MenuItem {
                        objectName: "clearSelectionItem"
                        implicitHeight: 48
                        text: I18n.t.settings.network.clearSelection
                        onTriggered: viewModel.clearSelection()
                    }
                }
            }
        }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        // The mode header stays in place while the programs scroll below it.
        ColumnLayout {
            objectName: "modeHeader"
            Layout.fillWidth: true
            spacing: 0

            ButtonGroup { id: modeGroup }
            Repeater {
                id: modeRows
                model: viewModel.modes
                // Tab reaches each row, the arrows move between them, Space or Enter chooses.
                delegate: RadioDelegate {
                    required property var modelData
                    required property int index
                    objectName: "mode_" + modelData.mode
                    Layout.fillWidth: true
                    implicitHeight: 44
                    focusPolicy: Qt.StrongFocus
                    text: modelData.message
                    checked: viewModel.mode === modelData.mode
                    ButtonGroup.group: modeGroup
                    Accessible.name: modelData.message
                    onClicked: viewModel.selectMode(modelData.mode)
                    Keys.onUpPressed: (event) => focusRow(index - 1, event)
                    Keys.onDownPressed: (event) => focusRow(index + 1, event)
                    Keys.onReturnPressed: clicked()
                    Keys.onEnterPressed: clicked()

                    function focusRow(at, event) {
                        const row = modeRows.itemAt(at)
                        event.accepted = row !== null
                        if (row)
                            row.forceActiveFocus(Qt.TabFocusReason)
                    }
                }
            }
            Label {
                Layout.fillWidth: true
                leftPadding: 16
                rightPadding: 16
                topPadding: 4
                bottomPadding: 8
                text: I18n.t.settings.network.perAppProxyWindowsHint
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignLeft
                font.pixelSize: 12
                color: Theme.colors.onSurfaceVariant
            }
            Rectangle {
                Layout.fillWidth: true
                implicitHeight: 1
                color: Theme.colors.outlineVariant
            }
        }

        SliverLoadingBodyPlaceholder {
            objectName: "loadingPlaceholder"
            visible: viewModel.status === "loading"
            accessibleName: I18n.t.settings.network.perAppProxyPageTitle
        }
        SliverErrorBodyPlaceholder {
            objectName: "errorPlaceholder"
            visible: viewModel.status === "error"
            message: viewModel.errorText
            icon: "error"
        }

        ListView {
            id: list
            objectName: "appList"
            visible: viewModel.status === "data"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            model: viewModel.apps
            keyNavigationEnabled: true
            activeFocusOnTab: true
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar {}
            Accessible.role: Accessible.List
            Accessible.name: I18n.t.settings.network.allApps

            // After a tick the row moves to the other section: keep the focus on it.
            function focusPackage(packageName) {
                const index = viewModel.apps.packageNames().indexOf(packageName)
                if (index < 0) return
                currentIndex = index
                positionViewAtIndex(index, ListView.Contain)
                if (currentItem) currentItem.forceActiveFocus()
            }

            section.property: "section"
            section.criteria: ViewSection.FullString
            section.delegate: SectionTitle {
                required property string section
                kind: section
                width: list.width
            }

            delegate: CheckDelegate {
                id: row
                required property int index
                required property string packageName
                required property string name
                required property bool selected

                objectName: "app_" + packageName
                width: ListView.view.width
                // The text places the tick box at the row's end; contentItem draws the row.
                text: name
                checked: selected
                focusPolicy: Qt.StrongFocus
                Accessible.name: name
                Accessible.description: packageName
                onToggled: {
                    const target = packageName
                    viewModel.toggle(target)
                    Qt.callLater(list.focusPackage, target)
                }

                contentItem: RowLayout {
                    spacing: 16

                    Item {
                        Layout.preferredWidth: 48
                        Layout.preferredHeight: 48

                        PackageIconViewModel {
                            id: icon
                            packageName: row.packageName
                        }
                        PackageIconImage {
                            anchors.fill: parent
                            visible: icon.status === "data"
                            image: icon.image
                        }
                        BusyIndicator {
                            anchors.centerIn: parent
                            width: 32
                            height: 32
                            visible: running
                            running: icon.status === "loading"
                        }
                        AppIcon {
                            anchors.centerIn: parent
                            visible: icon.status === "error"
                            glyph: "per_app/program"
                            size: 36
                            color: Theme.colors.onSurfaceVariant
                        }
                    }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 0

                        Label {
                            Layout.fillWidth: true
                            text: row.name
                            textFormat: Text.PlainText
                            maximumLineCount: 1
                            elide: Label.ElideRight
                            color: Theme.colors.onSurface
                        }
                        Label {
                            Layout.fillWidth: true
                            text: row.packageName
                            textFormat: Text.PlainText
                            elide: Label.ElideRight
                            font.pixelSize: 12
                            color: Theme.colors.onSurfaceVariant
                        }
                    }
                    // Room for the tick box, which the delegate draws at the end.
                    Item { Layout.preferredWidth: row.indicator ? row.indicator.width : 0 }
                }
            }

            // "All applications" heads the other programs even when there are none.
            footer: SectionTitle {
                kind: "others"
                width: list.width
                visible: !viewModel.hasOthers
                height: visible ? implicitHeight : 0
            }
        }
    }

    component SectionTitle: ColumnLayout {
        // "selected" or "others"
        property string kind
        spacing: 0

        Rectangle {
            visible: parent.kind === "others" && viewModel.hasSelected
            Layout.fillWidth: true
            Layout.topMargin: 4
            implicitHeight: 1
            color: Theme.colors.outlineVariant
        }
        Label {
            Layout.fillWidth: true
            leftPadding: 16
            rightPadding: 16
            topPadding: 12
            bottomPadding: 4
            text: parent.kind === "selected" ? I18n.t.settings.network.selectedApps
                                             : I18n.t.settings.network.allApps
            textFormat: Text.PlainText
            font.pixelSize: 14
            font.weight: Font.Medium
            color: Theme.colors.primary
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }
    }
}
