import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Velmorin

// The delay chip under the connect button: the active outbound's last delay, a placeholder while
// none is known (shimmering while it is tested or the server is switching), "Timeout" in the
// error colour. A tap tests again. Collapses while no active outbound is known.
AnimatedVisibility {
    id: root

    shown: viewModel.shown

    ActiveProxyDelayViewModel {
        id: viewModel
        objectName: "delayViewModel"
    }

    ItemDelegate {
        id: chip
        objectName: "delayChip"
        padding: 8
        leftPadding: 12
        rightPadding: 12
        focusPolicy: Qt.StrongFocus
        Accessible.role: Accessible.Button
        Accessible.name: viewModel.accessibleName
        onClicked: viewModel.tap()

        background: Rectangle {
            radius: 12
            color: chip.down || chip.hovered ? Theme.colors.surfaceContainerHigh : "transparent"
            border.width: chip.visualFocus ? 2 : 0
            border.color: Theme.colors.primary
        }

        contentItem: RowLayout {
            spacing: 8

            AppIcon {
                glyph: "speed"
                size: 18
                color: Theme.colors.onSurfaceVariant
            }
            ShimmerSkeleton {
                objectName: "delayShimmer"
                visible: viewModel.unknown
                shimmering: viewModel.testing
                Layout.preferredWidth: 48
                Layout.preferredHeight: 18
            }
            Row {
                visible: !viewModel.unknown
                Label {
                    objectName: "delayLabel"
                    text: viewModel.delayText
                    textFormat: Text.PlainText
                    font.bold: true
                    color: viewModel.timedOut ? Theme.colors.error : Theme.colors.onSurface
                }
                Label {
                    objectName: "delayUnit"
                    visible: !viewModel.timedOut
                    text: " ms"
                    textFormat: Text.PlainText
                    color: Theme.colors.onSurface
                }
            }
        }
    }
}
