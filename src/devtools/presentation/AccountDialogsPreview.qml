import QtQuick
import QtQuick.Controls
import Velmorin
import VelmorinPreview

// The window of the account dialogs preview (VELMORIN_PREVIEW=account:<dialog>): opens the
// dialog named, and leads from the plans to the method and the payment as the profile does;
// "profile" shows the profile page itself.
ThemedWindow {
    id: window

    required property string dialog

    width: 900
    height: 700
    visible: true
    title: "Preview account:" + dialog

    AccountDialogs { id: dialogs; host: window.contentItem }

    Loader {
        anchors.fill: parent
        active: window.dialog === "profile"
        source: "qrc:/Velmorin/features/auth/presentation/ProfilePage.qml"
        focus: true
    }

    Label {
        visible: window.dialog !== "profile"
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
        if (dialog === "profile") return
        if (dialog === "expired") {  // the shell's notice, not a profile dialog
            Qt.createComponent("qrc:/Velmorin/features/auth/presentation/PremiumExpiredDialog.qml")
                .createObject(window.contentItem, { request: expiredRequest }).open()
            return
        }
        const name = dialog === "payment-error" ? "payment" : dialog
        if (!dialogs.has(name)) { console.warn("unknown dialog " + dialog); Qt.exit(1); return }
        dialogs.open(name, dialog === "payment" ? { planId: "month", method: "sbp" }
                         : dialog === "payment-error" ? { planId: "unknown", method: "all" }
                         : dialog === "method" ? { planId: "month" } : {})
    }
}
