import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Velmorin

// The signed-in user's account: name, e-mail verification, the subscription with its buttons,
// the account's information and actions; signing out sits in the app bar. Up and Down move
// between the controls. Logic lives in ProfileViewModel; this file only lays out.
Page {
    id: page
    objectName: "profilePage"

    readonly property var a: I18n.t.account

    background: Rectangle { color: Theme.pageBackground }

    ProfileViewModel { id: viewModel; objectName: "profileViewModel" }
    AccountDialogs { id: dialogs; host: page }

    // Up and Down walk the page's controls in their order and stop at its ends.
    function moveFocus(forward) {
        const current = page.Window.activeFocusItem
        if (!current) return
        const next = current.nextItemInFocusChain(forward)
        for (let p = next; p; p = p.parent) {
            if (p === page) { next.forceActiveFocus(forward ? Qt.TabFocusReason : Qt.BacktabFocusReason); return }
        }
    }
    Keys.onDownPressed: moveFocus(true)
    Keys.onUpPressed: moveFocus(false)

    // A control that gains the focus is centred in the view (150 ms later, over 300 ms).
    FocusScroller { flickable: flick; scope: page }

    header: NestedAppBar {
        title: page.a.pageTitle
        forceElevated: flick.contentY > 0
        visible: viewModel.hasUser

        ProfileIconButton {
            objectName: "logoutButton"
            glyph: "account/logout"
            text: page.a.logoutTooltip
            onClicked: viewModel.logout()
        }
    }

    BusyIndicator {
        objectName: "profileLoading"
        anchors.centerIn: parent
        visible: !viewModel.hasUser
        running: visible
    }

    Flickable {
        id: flick
        objectName: "profileScroller"
        anchors.fill: parent
        visible: viewModel.hasUser
        contentHeight: column.implicitHeight + 48
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}

        ColumnLayout {
            id: column
            width: Math.min(600, flick.width - 32)
            x: (flick.width - width) / 2
            y: 16
            spacing: 16

            Label {
                objectName: "profileName"
                text: viewModel.name
                textFormat: Text.PlainText
                font.pixelSize: 32
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                color: Theme.colors.onSurface
                Layout.fillWidth: true
            }

            ProfileCard {
                objectName: "verificationCard"
                visible: !viewModel.emailVerified
                ColumnLayout {
                    width: parent.width
                    spacing: 12
                    RowLayout {
                        spacing: 12
                        AppIcon { glyph: "account/mail_unread"; color: Theme.colors.primary }
                        Label { text: page.a.verifyEmail; font.pixelSize: 16; font.weight: Font.Medium; color: Theme.colors.onSurface }
                    }
                    FilledButton {
                        objectName: "resendButton"
                        text: page.a.resendEmail
                        icon.source: "qrc:/Velmorin/assets/icons/account/send.svg"
                        Accessible.name: text
                        Layout.fillWidth: true
                        FocusGrowth.factor: 1.05
                        scale: FocusGrowth.scale
                        Behavior on scale { NumberAnimation { duration: 200 } }
                        onClicked: viewModel.sendVerificationEmail()
                        Keys.onReturnPressed: clicked()
                        Keys.onEnterPressed: clicked()
                    }
                    Label {
                        text: page.a.checkSpamHint
                        font.pixelSize: 12
                        color: Theme.colors.onSurfaceVariant
                        wrapMode: Text.Wrap
                        horizontalAlignment: Text.AlignHCenter
                        Layout.fillWidth: true
                    }
                }
            }

            ProfileCard {
                objectName: "subscriptionCard"
                ColumnLayout {
                    width: parent.width
                    spacing: 12
                    RowLayout {
                        Layout.fillWidth: true
                        Label {
                            text: page.a.subscriptionTitle
                            font.pixelSize: 18
                            font.bold: true
                            color: Theme.colors.onSurface
                            elide: Text.ElideRight
                            Layout.fillWidth: true
                        }
                        ProfileIconButton {
                            objectName: "refreshSubscriptionButton"
                            glyph: "account/refresh"
                            text: page.a.refreshSubscriptionTooltip
                            loading: viewModel.refreshBusy
                            onClicked: viewModel.refreshSubscription()
                        }
                    }

                    BusyIndicator {
                        objectName: "subscriptionLoading"
                        visible: viewModel.subscriptionState === "loading"
                        running: visible
                        Layout.alignment: Qt.AlignHCenter
                    }
                    ColumnLayout {
                        objectName: "subscriptionError"
                        visible: viewModel.subscriptionState === "error"
                        Layout.fillWidth: true
                        Label {
                            objectName: "subscriptionErrorText"
                            text: viewModel.subscriptionError
                            color: Theme.colors.error
                            wrapMode: Text.Wrap
                            Layout.fillWidth: true
                        }
                        Button {
                            objectName: "subscriptionRetry"
                            text: page.a.retry
                            flat: true
                            Accessible.name: text
                            onClicked: viewModel.retrySubscription()
                            Keys.onReturnPressed: clicked()
                            Keys.onEnterPressed: clicked()
                        }
                    }
                    ColumnLayout {
                        objectName: "subscriptionContent"
                        readonly property string variant: viewModel.subscriptionState
                        visible: variant === "none" || variant === "expired" || variant === "current"
                        spacing: 12
                        Layout.fillWidth: true
                        InfoRow {
                            objectName: "planRow"
                            glyph: parent.variant === "none" ? "error"
                                 : parent.variant === "expired" ? "account/timer_off"
                                 : viewModel.freePlan ? "account/star_outline" : "account/star"
                            label: parent.variant === "current" ? page.a.currentPlanLabel : page.a.subscriptionStatusLabel
                            value: viewModel.planText
                        }
                        Rectangle {
                            visible: parent.variant === "current"
                            implicitHeight: 1
                            color: Theme.colors.outlineVariant
                            Layout.fillWidth: true
                        }
                        InfoRow {
                            objectName: "validUntilRow"
                            visible: parent.variant === "current"
                            glyph: "account/date_range"
                            label: page.a.validUntilLabel
                            value: viewModel.validUntil
                        }
                        SubscriptionActionButtons {
                            objectName: "subscriptionButtons"
                            primaryText: viewModel.primaryButtonText
                            primaryGlyph: parent.variant === "current" ? "account/upgrade" : ""
                            Layout.topMargin: 4
                            onPrimaryClicked: dialogs.open("plans")
                            onSecondaryClicked: dialogs.open("benefits")
                        }
                    }
                }
            }

            ProfileCard {
                objectName: "accountInfoCard"
                ColumnLayout {
                    width: parent.width
                    spacing: 12
                    Label { text: page.a.accountInfo; font.pixelSize: 18; font.bold: true; color: Theme.colors.onSurface }
                    InfoRow { objectName: "emailRow"; glyph: "mail"; label: "Email"; value: viewModel.email }
                    Rectangle { implicitHeight: 1; color: Theme.colors.outlineVariant; Layout.fillWidth: true }
                    InfoRow {
                        objectName: "verifiedRow"
                        glyph: "account/verified_user"
                        label: page.a.emailVerifiedLabel
                        value: viewModel.emailVerified ? I18n.t.general.yes : I18n.t.general.no
                    }
                    Rectangle { implicitHeight: 1; color: Theme.colors.outlineVariant; Layout.fillWidth: true }
                    InfoRow { objectName: "registrationRow"; glyph: "account/calendar"; label: page.a.registrationLabel; value: viewModel.registration }
                }
            }

            ProfileCard {
                objectName: "actionsCard"
                padding: 8
                ColumnLayout {
                    width: parent.width
                    spacing: 0
                    ProfileTile {
                        objectName: "sessionsTile"
                        glyph: "account/devices"
                        title: page.a.sessionsTitle
                        subtitle: page.a.sessionsSubtitle
                        badgeText: viewModel.sessionCount >= 0 ? viewModel.sessionCountText : ""
                        badgeFull: viewModel.sessionLimitReached
                        onClicked: dialogs.open("sessions")
                    }
                    ProfileTile {
                        objectName: "editNameTile"
                        glyph: "account/edit"
                        title: page.a.editName
                        onClicked: dialogs.open("name")
                    }
                    ProfileTile {
                        objectName: "changeEmailTile"
                        glyph: "account/alternate_email"
                        title: page.a.changeEmail
                        onClicked: dialogs.open("email")
                    }
                    ProfileTile {
                        objectName: "changePasswordTile"
                        glyph: "lock"
                        title: page.a.changePassword
                        onClicked: dialogs.open("password")
                    }
                    ProfileTile {
                        objectName: "deleteAccountTile"
                        glyph: "account/delete_forever"
                        title: page.a.deleteAccount
                        subtitle: page.a.deleteAccountSubtitle
                        showDivider: false
                        onClicked: viewModel.deleteAccount()
                    }
                }
            }
        }
    }
}
