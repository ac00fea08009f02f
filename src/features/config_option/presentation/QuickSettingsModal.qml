import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Velmorin

// The quick-settings sheet: the service mode, the WARP switch (once the user consented to WARP;
// a long press, or Ctrl+Enter, opens the WARP options) and the local proxy address.
Flickable {
    id: sheet
    objectName: "quickSettingsModal"

    QuickSettingsViewModel { id: viewModel; objectName: "quickSettingsViewModel" }

    implicitWidth: 480
    implicitHeight: column.implicitHeight
    contentWidth: width
    contentHeight: column.implicitHeight
    boundsBehavior: Flickable.StopAtBounds
    clip: true
    ScrollBar.vertical: ScrollBar {}

    ColumnLayout {
        id: column
        width: sheet.width
        spacing: 0

        Item { Layout.preferredHeight: 16 }

        // The service modes as one segmented choice.
        RowLayout {
            objectName: "serviceModeSegments"
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            spacing: 0

            ButtonGroup { id: modeGroup; exclusive: true }

            Repeater {
                model: viewModel.modes
                delegate: Button {
                    id: segment
                    required property var modelData
                    required property int index
                    objectName: "serviceMode_" + modelData.mode
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    checkable: true
                    checked: viewModel.serviceMode === modelData.mode
                    ButtonGroup.group: modeGroup
                    flat: !checked
                    text: modelData.label
                    Accessible.role: Accessible.RadioButton
                    Accessible.name: text
                    Material.background: checked ? Theme.colors.secondaryContainer : "transparent"
                    Material.foreground: checked ? Theme.colors.onSecondaryContainer : Theme.colors.onSurface
                    ToolTip.visible: modelData.tooltip !== "" && hovered
                    ToolTip.text: modelData.tooltip
                    onClicked: viewModel.selectServiceMode(modelData.mode)
                    contentItem: Label {
                        text: segment.text
                        elide: Text.ElideRight
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                        color: segment.Material.foreground
                        textFormat: Text.PlainText
                    }
                    // The outline thickens in the primary colour for the keyboard focus.
                    background: Rectangle {
                        objectName: "serviceModeFocusRing"
                        implicitHeight: 40
                        color: segment.checked ? Theme.colors.secondaryContainer
                             : segment.hovered ? Theme.colors.surfaceContainerHigh : "transparent"
                        border.color: segment.visualFocus ? Theme.colors.primary : Theme.colors.outline
                        border.width: segment.visualFocus ? 2 : 1
                        radius: 0
                    }
                }
            }
        }

        Item { Layout.preferredHeight: 8 }

        SwitchDelegate {
            id: warpTile
            objectName: "warpSwitch"
            visible: viewModel.warpConsentGiven
            Layout.fillWidth: true
            text: I18n.t.config.enableWarp
            checked: viewModel.warpEnabled
            Accessible.name: text
            onToggled: viewModel.setWarpEnabled(checked)
            onPressAndHold: viewModel.openWarpOptions()
            Keys.onPressed: event => {
                if ((event.key === Qt.Key_Return || event.key === Qt.Key_Enter)
                        && (event.modifiers & Qt.ControlModifier)) {
                    viewModel.openWarpOptions()
                    event.accepted = true
                }
            }
        }
        Item {
            visible: !viewModel.warpConsentGiven
            Layout.preferredHeight: 16
        }

        // The local proxy address while the mode uses it; fades and resizes over 300 ms.
        Item {
            id: proxySwitcher
            Layout.fillWidth: true
            property real shownHeight: viewModel.proxyShown ? proxyBlock.implicitHeight : 0
            Layout.preferredHeight: shownHeight
            clip: true
            Behavior on shownHeight {
                NumberAnimation { duration: 300; easing.type: Easing.InOutQuad }
            }

            ColumnLayout {
                id: proxyBlock
                objectName: "proxy-settings"
                width: parent.width
                visible: opacity > 0
                opacity: viewModel.proxyShown ? 1 : 0
                Behavior on opacity { NumberAnimation { duration: 300 } }
                spacing: 8

                Label {
                    id: proxyLabel
                    Layout.topMargin: 8
                    Layout.leftMargin: 16
                    Layout.rightMargin: 16
                    text: I18n.t.config.proxyServer
                    font.pixelSize: 14
                    font.weight: Font.Medium
                    textFormat: Text.PlainText
                }
                OutlinedTextField {
                    id: proxyField
                    objectName: "proxyAddressField"
                    Layout.fillWidth: true
                    Layout.leftMargin: 16
                    Layout.rightMargin: 16
                    readOnly: true
                    text: viewModel.proxyAddress
                    Accessible.name: proxyLabel.text
                    onTextChanged: deselect()
                }
            }
            Item {
                objectName: "proxy-settings-empty"
                visible: !viewModel.proxyShown
            }
        }

        Item { Layout.preferredHeight: 16 }
    }
}
