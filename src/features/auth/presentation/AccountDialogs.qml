import QtQuick
import QtQuick.Templates as T
import Velmorin

// Opens the profile's dialogs by name over `host` and leads from the plans to the payment
// method and the payment, as the profile does. Each dialog destroys itself once closed.
//
//   AccountDialogs { id: dialogs; host: page; context: overlay.context }   ...   dialogs.open("plans")
QtObject {
    id: opener

    property Item host
    // The toast and dialog context handed to the dialogs (null: the shell's).
    property var context: null

    readonly property var files: ({
        name: "EditNameDialog", password: "ChangePasswordDialog", email: "ChangeEmailDialog",
        plans: "SubscriptionPlansDialog", method: "PaymentMethodDialog", payment: "PaymentProcessDialog",
        benefits: "PremiumBenefitsDialog", sessions: "SessionsDialog"
    })

    // The dialogs that show toasts or questions of their own.
    readonly property var withContext: ["name", "password", "email", "plans", "payment", "sessions"]

    function has(name) { return name in files }

    function open(name, properties) {
        const component = Qt.createComponent("qrc:/Velmorin/features/auth/presentation/" + files[name] + ".qml")
        const values = Object.assign(withContext.indexOf(name) >= 0 ? { context: opener.context } : {}, properties || {})
        const dialog = component.createObject(host, values) as T.Popup
        if (name === "plans")
            (dialog as SubscriptionPlansDialog).planChosen.connect(id => open("method", { planId: id }))
        if (name === "method")
            (dialog as PaymentMethodDialog).methodChosen.connect((id, method) => open("payment", { planId: id, method: method }))
        dialog.open()
        return dialog
    }
}
