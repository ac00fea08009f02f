import QtQuick
import Velmorin
import VelmorinPreview

// The per-app routing page alone (VELMORIN_PREVIEW=per-app-proxy).
ThemedWindow {
    width: 480
    height: 780
    visible: true
    title: I18n.t.settings.network.perAppProxyPageTitle

    PerAppProxyPage {
        anchors.fill: parent
    }
}
