// The VLESS outbound with the flow "xtls-rprx-vision": the host document's entry translated for
// velmorin/vless's client (the core's VLESS has no flows), its TLS or REALITY made by utls.go.
package main

import (
	"context"
	"fmt"
	stdnet "net"

	"velmorin/vless"

	commlog "v2ray.com/core/common/log"
	vnet "v2ray.com/core/common/net"
	"v2ray.com/core/transport"
)

// visionSpec is the outbound as the configuration gives it.
type visionSpec struct {
	Tag        string `json:"tag"`
	Server     string `json:"server"`
	ServerPort int    `json:"server_port"`
	UUID       string `json:"uuid"`
	Flow       string `json:"flow"`
	TLS        struct {
		Enabled    bool     `json:"enabled"`
		ServerName string   `json:"server_name"`
		Insecure   bool     `json:"insecure"`
		ALPN       []string `json:"alpn"`
		UTLS       struct {
			Enabled     bool   `json:"enabled"`
			Fingerprint string `json:"fingerprint"`
		} `json:"utls"`
		Reality struct {
			Enabled   bool   `json:"enabled"`
			PublicKey string `json:"public_key"`
			ShortID   string `json:"short_id"`
		} `json:"reality"`
	} `json:"tls"`
}

type visionOutbound struct {
	tag    string
	client *vless.Client
}

func newVisionOutbound(spec visionSpec) (*visionOutbound, error) {
	if spec.Flow != vless.FlowVision {
		return nil, fmt.Errorf("the flow %q is not known", spec.Flow)
	}
	id, err := vless.ParseID(spec.UUID)
	if err != nil {
		return nil, err
	}
	config := vless.Config{Server: spec.Server, Port: spec.ServerPort, ID: id,
		Dial: func(ctx context.Context, network, address string) (stdnet.Conn, error) {
			conn, err := markedDialer(vless.DialTimeout).DialContext(ctx, network, address)
			if err != nil {
				return nil, err
			}
			return withTLSTricks(conn), nil
		}}
	if spec.TLS.Enabled {
		secure := tlsSpec{ServerName: spec.TLS.ServerName, ALPN: spec.TLS.ALPN, Insecure: spec.TLS.Insecure}
		if spec.TLS.UTLS.Enabled {
			secure.Fingerprint = spec.TLS.UTLS.Fingerprint
		}
		if spec.TLS.Reality.Enabled {
			// A key or short id that does not parse fails each connection with its reason, as
			// with the core's outbounds, rather than the whole start.
			secure.Reality = &realitySpec{PublicKey: spec.TLS.Reality.PublicKey, ShortID: spec.TLS.Reality.ShortID}
		}
		server := vnet.TCPDestination(vnet.ParseAddress(spec.Server), vnet.Port(spec.ServerPort))
		config.Secure = func(ctx context.Context, conn stdnet.Conn) (stdnet.Conn, error) {
			return secureClient(ctx, conn, secure, secure.ALPN, server)
		}
	}
	client, err := vless.New(config)
	if err != nil {
		return nil, err
	}
	return &visionOutbound{tag: spec.Tag, client: client}, nil
}

func (o *visionOutbound) Tag() string  { return o.tag }
func (o *visionOutbound) Start() error { return nil }
func (o *visionOutbound) Close() error { return o.client.Close() }

func (o *visionOutbound) Dispatch(ctx context.Context, link *transport.Link) {
	dialAndRelay(ctx, link, o.client.DialContext, func(_ vnet.Destination, err error) {
		hostLog(commlog.Severity_Info, "outbound/vless["+o.tag+"]: "+err.Error())
	}, nil)
}
