// The WireGuard outbound: the host document's entry translated for velmorin/wireguard's client,
// and the core's links carried through it.
package main

import (
	"context"

	"velmorin/failure"
	"velmorin/wireguard"

	commlog "v2ray.com/core/common/log"
	vnet "v2ray.com/core/common/net"
	"v2ray.com/core/features/dns"
	"v2ray.com/core/transport"
)

type wireguardSpec struct {
	Tag          string   `json:"tag"`
	Server       string   `json:"server"`
	ServerPort   int      `json:"server_port"`
	PrivateKey   string   `json:"private_key"`
	PeerKey      string   `json:"peer_public_key"`
	PreSharedKey string   `json:"pre_shared_key"`
	LocalAddress []string `json:"local_address"`
	Reserved     []int    `json:"reserved"`
	MTU          int      `json:"mtu"`
}

type wireguardOutbound struct {
	tag    string
	client *wireguard.Client
}

// newWireguardOutbound sets the device up; `marked` (TUN mode with its routes) sends its UDP
// past the tunnel. Targets' names are looked up by the core's DNS; the server's name by the
// system's resolver (past the tunnel, see init), as the outbound is made before the core starts.
func newWireguardOutbound(spec wireguardSpec, resolver dns.Client, marked bool) (*wireguardOutbound, error) {
	where := "outbound/wireguard[" + spec.Tag + "]: "
	config := wireguard.Config{Server: spec.Server, Port: spec.ServerPort, PrivateKey: spec.PrivateKey,
		PeerKey: spec.PeerKey, PreSharedKey: spec.PreSharedKey, LocalAddress: spec.LocalAddress,
		Reserved: spec.Reserved, MTU: spec.MTU, Lookup: resolver.LookupIP,
		Log:  func(text string) { hostLog(commlog.Severity_Debug, where+text) },
		Warn: func(text string) { hostLog(commlog.Severity_Warning, where+text) }}
	if marked {
		config.Mark = routeMark
	}
	client, err := wireguard.New(config)
	if err != nil {
		return nil, err
	}
	return &wireguardOutbound{tag: spec.Tag, client: client}, nil
}

// lastFailure answers, in words, why the last connection failed.
func (w *wireguardOutbound) lastFailure() error { return failure.Worded(w.client.LastFailure(), "") }

func (w *wireguardOutbound) Tag() string  { return w.tag }
func (w *wireguardOutbound) Start() error { return nil }
func (w *wireguardOutbound) Close() error { return w.client.Close() }

func (w *wireguardOutbound) Dispatch(ctx context.Context, link *transport.Link) {
	dialAndRelay(ctx, link, w.client.DialContext, func(dest vnet.Destination, err error) {
		hostLog(commlog.Severity_Info, "outbound/wireguard["+w.tag+"]: "+dest.String()+": "+err.Error())
	}, nil)
}
