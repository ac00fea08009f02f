import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Velmorin

// The card of the selected server; a tap opens the sheet of servers to choose from.
ItemDelegate {
    id: card
    objectName: "serverSelector"

    readonly property color amber: "#FFA000"

    ServerSelectorViewModel {
        id: viewModel
        objectName: "serverSelectorViewModel"
    }

    padding: 16
    focusPolicy: Qt.StrongFocus
    Accessible.role: Accessible.Button
    Accessible.name: viewModel.title
    Accessible.description: viewModel.premium ? "PREMIUM" : ""
    onClicked: {
        viewModel.openSheet()
        sheet.keyboardOpened = card.visualFocus
        sheet.open()
    }

    background: Rectangle {
        radius: 16
        color: card.down || card.hovered ? Theme.colors.surfaceContainerHigh : Theme.colors.surfaceContainerLow
        border.width: card.visualFocus ? 2 : 0
        border.color: Theme.colors.primary
    }

    contentItem: RowLayout {
        spacing: 12
        AppIcon {
            objectName: "serverSelectorIcon"
            glyph: viewModel.glyph === "premium" ? "premium" : viewModel.glyph === "auto" ? "bolt" : "server"
            size: 24
            color: viewModel.premium ? card.amber : Theme.colors.onSurfaceVariant
        }
        Label {
            objectName: "serverSelectorTitle"
            Layout.fillWidth: true
            text: viewModel.title
            textFormat: Text.PlainText
            elide: Text.ElideRight
            maximumLineCount: 1
            font.pixelSize: 16
            font.weight: Font.Medium
            color: Theme.colors.onSurface
        }
        PremiumBadge {
            objectName: "serverSelectorBadge"
            visible: viewModel.premium
        }
        AppIcon {
            glyph: "chevron"
            size: 16
            color: Theme.colors.onSurfaceVariant
        }
    }

    // The sheet of servers: half the window high, to be dragged up to 90 %.
    Popup {
        id: sheet
        objectName: "serverSheet"

        readonly property real available: parent ? parent.height : 0
        property real extent: 0.5
        // Opened from the keyboard: the focused row shows it at once.
        property bool keyboardOpened: false

        parent: Overlay.overlay
        modal: true
        focus: true
        Overlay.modal: Scrim {}
        padding: 0
        width: parent ? parent.width : 0
        height: available * extent
        y: parent ? parent.height - height : 0
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
        onAboutToShow: extent = 0.5

        background: Rectangle {
            color: Theme.colors.surface
            radius: 28
            Rectangle {
                anchors.bottom: parent.bottom
                width: parent.width
                height: parent.radius
                color: parent.color
            }
        }

        // The list of servers exists only while the sheet is shown.
        contentItem: Loader {
            id: sheetContent
            active: sheet.visible
            focus: true
            sourceComponent: sheetBody
        }
    }

    Component {
        id: sheetBody

        FocusScope {
            readonly property alias list: list
            // The keyboard goes to the list, whose current row (the selected server) holds it.
            focus: true

            ColumnLayout {
                anchors.fill: parent
                spacing: 0
                LayoutMirroring.enabled: I18n.rightToLeft
                LayoutMirroring.childrenInherit: true

                // The drag handle.
                Item {
                    Layout.fillWidth: true
                    Layout.preferredHeight: 24
                    Rectangle {
                        anchors.centerIn: parent
                        width: 32
                        height: 4
                        radius: 2
                        color: Theme.colors.onSurfaceVariant
                        opacity: 0.4
                    }
                    DragHandler {
                        target: null
                        yAxis.enabled: true
                        xAxis.enabled: false
                        property real startExtent: 0.5
                        onActiveChanged: if (active) startExtent = sheet.extent
                        onTranslationChanged: {
                            if (!active || sheet.available <= 0) return
                            sheet.extent = Math.max(0.25, Math.min(0.9, startExtent - translation.y / sheet.available))
                        }
                    }
                }

                ListView {
                    id: list
                    objectName: "serverSheetList"
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    clip: true
                    model: viewModel.options
                    boundsBehavior: Flickable.StopAtBounds
                    keyNavigationEnabled: true
                    focus: true
                    currentIndex: viewModel.selectedRow
                    // The current row holds the focus; it is shown once the keyboard is used.
                    property bool keyed: sheet.keyboardOpened
                    Keys.onPressed: (event) => { keyed = true; event.accepted = false }

                    // The selected row is centred once the sheet has its size (again while it is
                    // resized), until the user scrolls the list.
                    property bool centrePending: true
                    onHeightChanged: if (centrePending && sheet.visible) Qt.callLater(scrollToSelected)
                    onMovementStarted: centrePending = false
                    Connections {
                        target: sheet
                        function onOpened() { Qt.callLater(list.scrollToSelected) }
                    }

                    function scrollToSelected() {
                        if (!centrePending) return
                        const target = viewModel.scrollTarget(height, Math.max(0, contentHeight - height))
                        if (target > 0) contentY = originY + target
                    }

                    delegate: ItemDelegate {
                        id: row
                        required property int index
                        required property string title
                        required property bool isAuto
                        required property bool selected
                        required property bool premium
                        required property string glyph
                        required property string tone
                        required property string trailingText
                        required property bool unavailable

                        objectName: "serverOption_" + index
                        width: ListView.view.width
                        height: 73
                        padding: 0
                        leftPadding: 16
                        rightPadding: 16
                        focusPolicy: Qt.StrongFocus
                        Accessible.role: Accessible.Button
                        Accessible.name: title
                        Accessible.description: premium && !unavailable ? "PREMIUM" : trailingText
                        Accessible.checked: selected
                        onClicked: {
                            viewModel.choose(index)
                            sheet.close()
                        }
                        Keys.onReturnPressed: clicked()
                        Keys.onEnterPressed: clicked()
                        readonly property bool focusShown: row.activeFocus && (row.visualFocus || list.keyed)

                        background: Rectangle {
                            color: row.selected ? Qt.rgba(Theme.colors.primary.r, Theme.colors.primary.g, Theme.colors.primary.b, 0.1)
                                                : row.down || row.hovered || row.focusShown ? Theme.colors.surfaceContainerHigh : "transparent"
                            border.width: row.focusShown ? 2 : 0
                            border.color: Theme.colors.primary
                            Behavior on color { ColorAnimation { duration: 200 } }
                            Rectangle {
                                visible: row.index < list.count - 1
                                anchors.bottom: parent.bottom
                                width: parent.width
                                height: 1
                                color: Theme.colors.outlineVariant
                            }
                        }

                        contentItem: RowLayout {
                            spacing: 16
                            AppIcon {
                                glyph: row.glyph === "selected" ? "selected"
                                     : row.glyph === "premium" ? "premium"
                                     : row.glyph === "auto" ? "bolt" : "server"
                                size: 24
                                color: row.tone === "amber" ? card.amber
                                     : row.tone === "primary" ? Theme.colors.primary : Theme.colors.onSurfaceVariant
                                Behavior on color { ColorAnimation { duration: 200 } }
                            }
                            Label {
                                Layout.fillWidth: true
                                text: row.title
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                maximumLineCount: 1
                                font.pixelSize: 16
                                font.weight: Font.Medium
                                color: Theme.colors.onSurface
                            }
                            PremiumBadge { visible: row.premium }
                            Label {
                                visible: (row.unavailable || !row.premium) && row.trailingText !== ""
                                text: row.trailingText
                                textFormat: Text.PlainText
                                font.pixelSize: 12
                                color: row.unavailable ? Theme.colors.error : Theme.colors.onSurfaceVariant
                            }
                        }
                    }

                    NumberAnimation {
                        id: toTop
                        target: list
                        property: "contentY"
                        duration: 300
                        easing.type: Easing.OutCubic
                    }

                    RoundButton {
                        objectName: "backToTopButton"
                        anchors.right: parent.right
                        anchors.bottom: parent.bottom
                        anchors.margins: 16
                        width: 40
                        height: 40
                        readonly property bool shown: viewModel.backToTopShown(list.contentY - list.originY)
                        opacity: shown ? 1 : 0
                        visible: opacity > 0
                        enabled: shown
                        Behavior on opacity { NumberAnimation { duration: 300 } }
                        icon.source: "qrc:/Velmorin/assets/icons/arrow_up.svg"
                        icon.color: Theme.colors.onPrimaryContainer
                        Material.background: Theme.colors.primaryContainer
                        display: AbstractButton.IconOnly
                        text: qsTranslate("QQuickScrollView", "Back to top")
                        Accessible.name: text
                        onClicked: {
                            list.centrePending = false
                            toTop.from = list.contentY
                            toTop.to = list.originY
                            toTop.restart()
                        }
                    }
                }
            }
        }
    }
}
