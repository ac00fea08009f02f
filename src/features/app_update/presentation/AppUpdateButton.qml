import QtQuick
import QtQuick.Controls
import Velmorin

// The update button of the home title bar (placed there by the home page): shown while a
// release is postponed; a ring shows the download's progress, else the update icon. A tap
// reopens the new-version dialog.
ToolButton {
    id: button

    // The window's overlay context (toasts and the dialog), when the page has its own.
    property alias context: viewModel.context

    objectName: "appUpdateButton"
    visible: viewModel.shown
    Accessible.name: I18n.t.appUpdate.updateNowBtnTxt
    ToolTip.visible: hovered || visualFocus
    ToolTip.text: I18n.t.appUpdate.updateNowBtnTxt
    onClicked: viewModel.open()

    AppUpdateButtonViewModel { id: viewModel }

    contentItem: Item {
        implicitWidth: 24
        implicitHeight: 24

        AppIcon {
            anchors.centerIn: parent
            visible: !viewModel.downloading
            glyph: "update"
            color: Theme.colors.onSurfaceVariant
        }
        BusyIndicator {
            anchors.fill: parent
            padding: 0
            visible: viewModel.downloading && viewModel.progress < 0
            running: visible
        }
        Canvas {
            objectName: "updateProgressRing"
            anchors.fill: parent
            visible: viewModel.downloading && viewModel.progress >= 0
            property real progress: Math.max(0, viewModel.progress)
            property color ringColor: Theme.colors.primary
            onProgressChanged: requestPaint()
            onRingColorChanged: requestPaint()
            onPaint: {
                const ctx = getContext("2d")
                ctx.reset()
                ctx.lineWidth = 2.5
                ctx.strokeStyle = ringColor
                ctx.beginPath()
                ctx.arc(width / 2, height / 2, width / 2 - 1.25, -Math.PI / 2, -Math.PI / 2 + 2 * Math.PI * progress)
                ctx.stroke()
            }
        }
    }
}
