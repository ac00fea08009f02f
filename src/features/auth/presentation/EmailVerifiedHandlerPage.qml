import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velmorin

// Where the e-mail-verified link lands inside the shell: says that the address is verified
// while the user reloads, and moves on to the profile half a second later.
Page {
    id: page
    objectName: "emailVerifiedHandlerPage"

    readonly property var texts: I18n.t.auth.emailVerified

    EmailVerifiedLinkViewModel {
        delay: 500
    }

    background: Rectangle { color: Theme.pageBackground }

    ColumnLayout {
        anchors.centerIn: parent
        spacing: 16

        AppIcon {
            Layout.alignment: Qt.AlignHCenter
            glyph: "account/check_circle"
            color: Theme.connectionConnected
            size: 64
        }
        Label {
            Layout.alignment: Qt.AlignHCenter
            text: page.texts.successMsg
            font.pixelSize: 22
            Accessible.role: Accessible.AlertMessage
            Accessible.name: text
        }
        Label {
            Layout.alignment: Qt.AlignHCenter
            text: page.texts.updatingMsg
            color: Theme.colors.onSurfaceVariant
        }
        BusyIndicator {
            Layout.alignment: Qt.AlignHCenter
            running: true
        }
    }
}
