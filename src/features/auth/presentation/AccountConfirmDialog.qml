import QtQuick
import Velmorin

// A question of the account pages (custom request of a DialogHost): title, message, the plain
// "no" button (answer 0, focused) and the filled "yes" button (answer 1), in the error colours
// for a destructive action; the texts come with the request's data. Escape or a press outside
// answers "dismissed".
TwoButtonDialog {
    dismissText: request.data.cancelText
    acceptText: request.data.confirmText
    destructive: request.data.destructive === true
}
