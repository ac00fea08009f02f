import QtQuick
import QtQuick.Controls
import Velmorin

// Target of the e-mail-verified link: reloads the user, then opens the profile.
Page {
    EmailVerifiedLinkViewModel {
        id: viewModel
    }

    BusyIndicator {
        anchors.centerIn: parent
        running: true
    }
}
