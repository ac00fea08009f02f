// The TUIC outbound: the host document's entry translated for velmorin/tuic's client.
package main

import (
	"crypto/tls"
	"fmt"
	"strings"
	"time"

	"velmorin/tuic"

	commlog "v2ray.com/core/common/log"
)

type tuicSpec struct {
	Tag               string   `json:"tag"`
	Server            string   `json:"server"`
	ServerPort        int      `json:"server_port"`
	UUID              string   `json:"uuid"`
	Password          string   `json:"password"`
	ServerName        string   `json:"server_name"`
	Insecure          bool     `json:"insecure"`
	ALPN              []string `json:"alpn"`
	CongestionControl string   `json:"congestion_control"`
	UDPRelayMode      string   `json:"udp_relay_mode"`
	Heartbeat         string   `json:"heartbeat"` // a Go duration; empty: 10s
}

func newTUICOutbound(spec tuicSpec) (*clientOutbound, error) {
	uuid, err := tuic.ParseUUID(spec.UUID)
	if err != nil {
		return nil, err
	}
	config := tuic.Config{Server: spec.Server, Port: spec.ServerPort, UUID: uuid, Password: spec.Password}
	switch spec.UDPRelayMode {
	case "", "native":
	case "quic":
		config.QUICMode = true
	default:
		return nil, fmt.Errorf("udp_relay_mode %q is neither \"native\" nor \"quic\"", spec.UDPRelayMode)
	}
	if spec.Heartbeat != "" {
		if config.Heartbeat, err = time.ParseDuration(spec.Heartbeat); err != nil || config.Heartbeat <= 0 {
			return nil, fmt.Errorf("heartbeat %q is not a duration", spec.Heartbeat)
		}
	}
	// The QUIC stack here paces with its CUBIC controller only.
	switch strings.ToLower(spec.CongestionControl) {
	case "", "cubic":
	default:
		hostLog(commlog.Severity_Warning, fmt.Sprintf("outbound/tuic[%s]: congestion control %q is not offered here; cubic is used", spec.Tag, spec.CongestionControl))
	}
	serverName := spec.ServerName
	if serverName == "" {
		serverName = spec.Server
	}
	o := newClientOutbound("tuic", spec.Tag, serverName)
	o.stream = newGatheredStream
	config.TLS = &tls.Config{ServerName: serverName, InsecureSkipVerify: spec.Insecure, NextProtos: spec.ALPN}
	config.ListenPacket = markedListenPacket
	// The client tells each connection's failure once, and each connection that could not be had.
	config.Failed = func(err error) { o.log(o.worded(err).Error()) }
	o.client = tuic.New(config)
	return o, nil
}
