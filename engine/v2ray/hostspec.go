// The host document: what the C++ part of the library (engine/src/v2ray/v2ray_host.cpp) asks us
// to run around the core. The two sides share no code, so a key one of them renames or misspells
// must not pass unseen: the document is decoded strictly, and the golden documents of
// tests/engine/host_spec/ (written by the C++ part's test) are decoded by this package's test.
package main

import (
	"bytes"
	"encoding/json"
	"errors"
	"fmt"
	"io"
)

// What the host runs around the core: the groups, the outbounds the core has no protocol for
// and the TUN inbound.
type hostSpec struct {
	Groups    []groupSpec     `json:"groups"`
	Wireguard []wireguardSpec `json:"wireguard"`
	SSH       []sshSpec       `json:"ssh"`
	SS2022    []ss2022Spec    `json:"ss2022"`
	Vision    []visionSpec    `json:"vision"`
	Hysteria2 []hysteria2Spec `json:"hysteria2"`
	Hysteria  []hysteriaSpec  `json:"hysteria"`
	TUIC      []tuicSpec      `json:"tuic"`
	UDPTime   string          `json:"udp_timeout"` // a Go duration; empty: udpIdleTimeout
	Tun       *tunSpec        `json:"tun"`
	Route     *routeSpec      `json:"route"`
	URLTests  []urlTestSpec   `json:"urltest"`
	Run       runOptions      `json:"run"`
	DNSFamily string          `json:"dns_strategy"`
	Sniff     bool            `json:"mixed_sniff"` // the mixed port's connections are sniffed
	Streams   []streamSpec    `json:"streams"`
	Plugins   []pluginSpec    `json:"sip003"`
}

// decodeHostSpec reads the host document, refusing a key no spec here knows and anything after
// the document. A route rule is the exception: one holding a key the route cannot follow is left
// out with a warning (route.Rules).
func decodeHostSpec(text string) (hostSpec, error) {
	var host hostSpec
	decoder := json.NewDecoder(bytes.NewReader([]byte(text)))
	decoder.DisallowUnknownFields()
	if err := decoder.Decode(&host); err != nil {
		return hostSpec{}, fmt.Errorf("host: %w", err)
	}
	if _, err := decoder.Token(); err != io.EOF {
		return hostSpec{}, errors.New("host: data after the document")
	}
	return host, nil
}
