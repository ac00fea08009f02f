import QtQuick
import Velmorin

// A confirmation of the settings page: title, a scrollable message, Cancel (focused) and a
// filled confirm button. Only the confirm button answers `confirmed`; the dialog destroys
// itself once closed.
TwoButtonDialog {
    property string confirmText
    signal confirmed()

    dismissText: qsTranslate("QPlatformTheme", "Cancel")
    acceptText: confirmText
    onAnswered: answer => { if (answer === 1) confirmed() }
}
