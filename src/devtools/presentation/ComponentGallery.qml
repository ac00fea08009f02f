import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Velmorin
import VelmorinPreview

// A debug page that shows every common view in the chosen theme (VELMORIN_PREVIEW=gallery).
ThemedWindow {
    id: window

    width: 1240
    height: 790
    visible: true
    title: "Component gallery"

    GalleryViewModel {
        id: viewModel
        context: overlay.context
    }

    header: NestedAppBar {
        title: "Component gallery"
        forceElevated: ((scroller.contentItem as Flickable)?.contentY ?? 0) > 0
        AppVersionLabel {}
        ToolButton {
            text: "Switch drawer"
            checkable: true
            checked: overlay.context.hasDrawer
            onToggled: overlay.context.hasDrawer = checked
            Accessible.name: text
        }
    }

    ScrollView {
        id: scroller
        anchors.fill: parent
        contentWidth: availableWidth

        Item {
            width: scroller.availableWidth
            implicitHeight: Math.max(leftColumn.implicitHeight, rightColumn.implicitHeight) + 32

            // Left column: theme, text, tip card, animations.
            ColumnLayout {
                id: leftColumn
                x: 16
                y: 16
                width: (parent.width - 48) / 2
                spacing: 10

                Label { text: "Theme"; font.pixelSize: 16; font.bold: true; color: Theme.colors.primary }
                RowLayout {
                    Layout.fillWidth: true
                    spacing: 8
                    AppLogo { Layout.preferredWidth: 56; Layout.preferredHeight: 56; accessibleName: "Logo" }
                    ButtonGroup { id: modes }
                    Flow {
                        Layout.fillWidth: true
                        Repeater {
                            model: Theme.modes
                            delegate: RadioButton {
                                required property string modelData
                                text: I18n.text(Theme.modeTextKey(modelData))
                                checked: Theme.mode === modelData
                                ButtonGroup.group: modes
                                onClicked: Theme.setMode(modelData)
                                Accessible.name: text
                            }
                        }
                    }
                }
                Flow {
                    Layout.fillWidth: true
                    spacing: 6
                    Repeater {
                        model: ["primary", "primaryContainer", "secondary", "secondaryContainer",
                                "tertiary", "tertiaryContainer", "error", "surfaceContainer",
                                "surfaceContainerHighest", "outline"]
                        delegate: Rectangle {
                            required property string modelData
                            width: 92; height: 32; radius: 8
                            color: Theme.colors[modelData]
                            border.color: Theme.colors.outlineVariant
                            Label {
                                anchors.centerIn: parent
                                width: parent.width - 8
                                text: parent.modelData
                                font.pixelSize: 9
                                elide: Text.ElideRight
                                horizontalAlignment: Text.AlignHCenter
                                readonly property color back: parent.color
                                color: 0.299 * back.r + 0.587 * back.g + 0.114 * back.b > 0.55 ? "black" : "white"
                            }
                        }
                    }
                    // The connection button's idle and connected colours.
                    Repeater {
                        model: [{ name: "Idle", color: Theme.connectionIdle },
                                { name: "Connected", color: Theme.connectionConnected }]
                        delegate: Rectangle {
                            required property var modelData
                            width: 92; height: 32; radius: 16
                            color: modelData.color
                            Label {
                                anchors.centerIn: parent
                                text: parent.modelData.name
                                font.pixelSize: 11
                                color: "white"
                            }
                        }
                    }
                }

                Label { text: "Tip card"; font.pixelSize: 16; font.bold: true; color: Theme.colors.primary }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 0
                    TipCard { text: "Pick the server closest to you for the fastest connection." }
                }

                Label { text: "Text field"; font.pixelSize: 16; font.bold: true; color: Theme.colors.primary }
                CustomTextFormField {
                    Layout.fillWidth: true
                    hintText: "Paste a configuration link"
                }
                CustomTextFormField {
                    Layout.fillWidth: true
                    hintText: "Upper-case field"
                    text: "مرحبا بالعالم"
                    inputFormatters: [s => s.toUpperCase()]
                }

                Label { text: "Animations"; font.pixelSize: 16; font.bold: true; color: Theme.colors.primary }
                RowLayout {
                    spacing: 8
                    Switch {
                        id: showDetails
                        text: "Show details"
                        checked: true
                        Accessible.name: text
                    }
                    Button {
                        text: "Next status"
                        Accessible.name: text
                        property int step: 0
                        onClicked: { step = (step + 1) % 3; status.text = ["Disconnected", "Connecting…", "Connected"][step] }
                    }
                }
                AnimatedText {
                    id: status
                    Layout.fillWidth: true
                    text: "Disconnected"
                    font.pixelSize: 20
                    color: Theme.colors.onSurface
                }
                AnimatedVisibility {
                    Layout.fillWidth: true
                    shown: showDetails.checked
                    Label {
                        width: parent.width
                        text: "These details slide away when the switch is off."
                        wrapMode: Text.Wrap
                        color: Theme.colors.onSurfaceVariant
                    }
                }

                Label { text: "Spaced list"; font.pixelSize: 16; font.bold: true; color: Theme.colors.primary }
                SpacedColumn {
                    Layout.fillWidth: true
                    Repeater {
                        model: ["Germany", "Netherlands", "Japan"]
                        delegate: ItemDelegate {
                            required property string modelData
                            width: parent.width
                            text: modelData
                            Accessible.name: text
                            background: Rectangle { radius: 4; color: Theme.colors.surfaceContainerLow }
                        }
                    }
                }
            }

            // Right column: skeletons, list, toasts, dialogs, placeholders.
            ColumnLayout {
                id: rightColumn
                x: leftColumn.x + leftColumn.width + 16
                y: 16
                width: leftColumn.width
                spacing: 10

                Label { text: "Loading skeletons"; font.pixelSize: 16; font.bold: true; color: Theme.colors.primary }
                ShimmerSkeleton { Layout.fillWidth: true; height: 20 }
                ShimmerSkeleton { Layout.fillWidth: true; height: 20; widthFactor: 0.6 }
                ShimmerSkeleton { Layout.preferredWidth: 160; height: 48 }

                Label { text: "Toasts"; font.pixelSize: 16; font.bold: true; color: Theme.colors.primary }
                Flow {
                    Layout.fillWidth: true
                    spacing: 8
                    Button { text: "Info toast"; Accessible.name: text; onClicked: viewModel.showToast("info", "Settings saved to this device") }
                    Button { text: "Error toast"; Accessible.name: text; onClicked: viewModel.showToast("error", "Connection Error") }
                    Button { text: "Success toast"; Accessible.name: text; onClicked: viewModel.showToast("success", "Connected") }
                    Button { text: "Custom toast"; Accessible.name: text; onClicked: viewModel.showCustomToast("error", "The link could not be read") }
                }
                ToastView { message: "Reconnect to apply changes"; kind: "info"; Layout.fillWidth: true }
                ToastView { message: "Connection Error"; kind: "error"; Layout.fillWidth: true }
                ToastView { message: "Copied to clipboard"; kind: "success"; Layout.fillWidth: true }

                Label { text: "Dialogs"; font.pixelSize: 16; font.bold: true; color: Theme.colors.primary }
                Flow {
                    Layout.fillWidth: true
                    spacing: 8
                    FilledButton {
                        objectName: "errorDialogButton"
                        text: "Error dialog"
                        Accessible.name: text
                        onClicked: viewModel.showErrorDialog("Connection Error", "The server did not answer in time.")
                    }
                    Button {
                        text: "Error without detail"
                        Accessible.name: text
                        onClicked: viewModel.showErrorDialog("Connection Error", "")
                    }
                    Button {
                        objectName: "confirmButton"
                        text: "Confirmation"
                        Accessible.name: text
                        onClicked: viewModel.askConfirmation("Delete profile", "Do you want to delete this profile?")
                    }
                    Label {
                        text: viewModel.lastAnswer === "" ? "" : "Answer: " + viewModel.lastAnswer
                    }
                }


                Label { text: "Placeholders"; font.pixelSize: 16; font.bold: true; color: Theme.colors.primary }
                RowLayout {
                    Layout.fillWidth: true
                    Layout.preferredHeight: 120
                    spacing: 10
                    Pane {
                        Layout.fillWidth: true
                        Layout.fillHeight: true
                        background: Rectangle { radius: 12; color: Theme.colors.surfaceContainerLow }
                        ColumnLayout {
                            anchors.fill: parent
                            SliverLoadingBodyPlaceholder { accessibleName: "Loading" }
                        }
                    }
                    Pane {
                        Layout.fillWidth: true
                        Layout.fillHeight: true
                        background: Rectangle { radius: 12; color: Theme.colors.surfaceContainerLow }
                        ColumnLayout {
                            anchors.fill: parent
                            SliverErrorBodyPlaceholder { message: "No servers available"; icon: "error" }
                        }
                    }
                }
            }
        }
    }

    AppOverlay {
        id: overlay
        shell: true
    }

    // "--open-dialog" opens the error dialog and "--open-confirmation" the confirmation at
    // start, so that they can be looked at too.
    Component.onCompleted: {
        if (Qt.application.arguments.indexOf("--open-dialog") >= 0)
            viewModel.showErrorDialog("Connection Error", "The server did not answer in time.")
        if (Qt.application.arguments.indexOf("--open-confirmation") >= 0)
            viewModel.askConfirmation("Delete profile", "Do you want to delete this profile?")
    }
}
