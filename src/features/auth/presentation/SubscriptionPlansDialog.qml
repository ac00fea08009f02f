import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Velmorin

// The plan chooser. Every opening reads the plans again and shows "Loading plans..." for at
// least 500 ms; a chosen plan closes it and then emits planChosen. Openers create it and call
// open(); it destroys itself once closed.
Dialog {
    id: dialog

    property var context: null
    property string chosenPlan: ""
    signal planChosen(string planId)

    parent: Overlay.overlay
    anchors.centerIn: parent
    modal: true
    focus: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    width: Math.max(300, parent ? (parent.width >= 600 ? Math.min(500, parent.width - 48) : parent.width * 0.9) : 500)
    height: Math.min(implicitHeight, parent ? parent.height * 0.8 : implicitHeight)
    padding: 24
    Overlay.modal: Scrim {}
    Behavior on implicitHeight { NumberAnimation { duration: 300 } }

    SubscriptionPlansViewModel { id: viewModel; context: dialog.context }

    background: Rectangle { radius: 16; color: Theme.colors.surfaceContainerHigh }

    contentItem: ColumnLayout {
        spacing: 8
        Label {
            objectName: "plansTitle"
            text: I18n.t.account.choosePlanTitle
            font.pixelSize: 22
            font.bold: true
            color: Theme.colors.onSurface
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }
        Label {
            text: I18n.t.account.choosePlanNote
            font.pixelSize: 12
            color: Theme.colors.onSurfaceVariant
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }

        ColumnLayout {
            objectName: "plansLoading"
            visible: viewModel.status === "loading"
            spacing: 12
            Layout.fillWidth: true
            Layout.topMargin: 16
            Layout.bottomMargin: 16
            BusyIndicator { running: parent.visible; Layout.alignment: Qt.AlignHCenter }
            Label {
                text: I18n.t.account.loadingPlans
                color: Theme.colors.onSurfaceVariant
                Layout.alignment: Qt.AlignHCenter
            }
        }

        ColumnLayout {
            objectName: "plansError"
            visible: viewModel.status === "error"
            Layout.fillWidth: true
            Label {
                objectName: "plansErrorText"
                text: viewModel.errorText
                color: Theme.colors.error
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignHCenter
                Layout.fillWidth: true
            }
            Button {
                objectName: "plansRetry"
                text: I18n.t.account.retryUpper
                flat: true
                Accessible.name: text
                Layout.alignment: Qt.AlignHCenter
                onClicked: viewModel.retry()
            }
        }

        Label {
            objectName: "noPlans"
            visible: viewModel.status === "data" && viewModel.plans.length === 0
            text: I18n.t.account.noPlans
            color: Theme.colors.onSurfaceVariant
            horizontalAlignment: Text.AlignHCenter
            Layout.fillWidth: true
            Layout.topMargin: 16
            Layout.bottomMargin: 16
        }

        ListView {
            id: planList
            objectName: "planList"
            visible: viewModel.status === "data" && viewModel.plans.length > 0
            model: viewModel.status === "data" ? viewModel.plans : []
            clip: true
            keyNavigationEnabled: true
            implicitHeight: contentHeight
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.preferredHeight: contentHeight
            delegate: ItemDelegate {
                id: row
                required property var modelData
                required property int index
                objectName: "plan_" + modelData.id
                width: ListView.view.width
                focus: index === 0
                highlighted: activeFocus
                Accessible.name: modelData.name + ", " + modelData.price
                FocusGrowth.factor: 1.04
                scale: FocusGrowth.scale
                Behavior on scale { NumberAnimation { duration: 200 } }
                contentItem: RowLayout {
                    spacing: 16
                    AppIcon { glyph: "account/premium"; color: row.activeFocus ? Theme.colors.primary : Theme.colors.onSurfaceVariant }
                    ColumnLayout {
                        spacing: 2
                        Layout.fillWidth: true
                        Label { text: row.modelData.name; color: Theme.colors.onSurface; font.pixelSize: 16; elide: Text.ElideRight; Layout.fillWidth: true }
                        Label { objectName: "planPrice"; text: row.modelData.price; color: Theme.colors.onSurfaceVariant; font.pixelSize: 14 }
                    }
                    AppIcon { glyph: "account/chevron_right"; size: 20; color: row.activeFocus ? Theme.colors.primary : Theme.colors.onSurfaceVariant }
                }
                onClicked: { dialog.chosenPlan = modelData.id; dialog.close() }
                Keys.onReturnPressed: clicked()
                Rectangle {
                    visible: row.index > 0
                    width: parent.width
                    height: 1
                    color: Theme.colors.outlineVariant
                }
            }
        }

        RowLayout {
            Layout.fillWidth: true
            Item { Layout.fillWidth: true }
            Button {
                id: cancelButton
                objectName: "plansCancel"
                text: I18n.t.account.cancelUpper
                flat: true
                Accessible.name: text
                onClicked: dialog.close()
            }
        }
    }

    onOpened: cancelButton.forceActiveFocus()
    onClosed: {
        if (chosenPlan !== "") planChosen(chosenPlan)
        destroy()
    }
}
