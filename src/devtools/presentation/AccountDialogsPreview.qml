import QtQuick
import QtQuick.Controls
import Velmorin

// The window of the account dialogs preview (VELMORIN_PREVIEW=account:<dialog>): opens the
// dialog named, and leads from the plans to the method and the payment as the profile does.
ThemedWindow {
    id: window

    required property string dialog

    width: 900
    height: 700
    visible: true
    title: "Preview account:" + dialog

    readonly property var files: ({
        name: "EditNameDialog", password: "ChangePasswordDialog", email: "ChangeEmailDialog",
        plans: "SubscriptionPlansDialog", method: "PaymentMethodDialog", payment: "PaymentProcessDialog",
        "payment-error": "PaymentProcessDialog", benefits: "PremiumBenefitsDialog",
        expired: "PremiumExpiredDialog"
    })

    function openDialog(name, properties) {
        const component = Qt.createComponent("qrc:/Velmorin/features/auth/presentation/" + files[name] + ".qml")
        const d = component.createObject(window.contentItem, properties || {})
        if (name === "plans") d.planChosen.connect(id => openDialog("method", { planId: id }))
        if (name === "method") d.methodChosen.connect((id, method) => openDialog("payment", { planId: id, method: method }))
        d.open()
    }

    Label {
        anchors.centerIn: parent
        text: "Profile"
        font.pixelSize: 28
        color: Theme.colors.onSurfaceVariant
    }

    AppOverlay { shell: true }

    // What the premium-expired dialog reads of its request, as the shell would open it.
    readonly property var expiredRequest: ({
        title: I18n.t.premium.expiredDialogTitle,
        message: I18n.t.premium.expiredDialogMsg,
        answer: a => console.info("premium expired dialog answered " + a)
    })

    Component.onCompleted: {
        if (!(dialog in files)) { console.warn("unknown dialog " + dialog); Qt.exit(1); return }
        openDialog(dialog, dialog === "payment" ? { planId: "month", method: "sbp" }
                         : dialog === "payment-error" ? { planId: "unknown", method: "all" }
                         : dialog === "method" ? { planId: "month" }
                         : dialog === "expired" ? { request: expiredRequest } : {})
    }
}
