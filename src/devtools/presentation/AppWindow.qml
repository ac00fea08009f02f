import QtQuick
import Velmorin
import VelmorinPreview

// The main window showing App on its own, without the boot gate (the developer switch
// VELMORIN_PREVIEW=shell:<language>; the boot gate shows App in its own window).
ThemedWindow {
    id: window

    width: 868
    height: 668
    minimumWidth: 368
    minimumHeight: 568
    visible: true

    App {}
}
