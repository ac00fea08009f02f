// Transports and TLS that the core has no dialer for: gRPC ("gun" streams over HTTP/2),
// HTTP upgrade, HTTP/2 without TLS, and TLS whose ClientHello follows a browser's fingerprint
// (with WebSocket over it).
// The host lists such outbounds under "streams"; their stream settings in the core's
// configuration are replaced by our own transport, which carries their description as its settings.
package main

import (
	"context"
	"encoding/json"
	"fmt"
	gonet "net"
	"sync"

	"github.com/golang/protobuf/proto"
	"github.com/golang/protobuf/ptypes/wrappers"
	"v2ray.com/core"
	"v2ray.com/core/app/proxyman"
	"v2ray.com/core/common"
	vnet "v2ray.com/core/common/net"
	"v2ray.com/core/common/serial"
	"v2ray.com/core/transport/internet"
)

// The name our transport is registered under in the core.
const streamProtocol = "velmorin-stream"

// streamSpec is one outbound's transport and TLS as the host gives them.
type streamSpec struct {
	Tag       string        `json:"tag"`
	Transport transportSpec `json:"transport"`
	TLS       *tlsSpec      `json:"tls"`
}

type transportSpec struct {
	Type        string            `json:"type"` // "tcp", "http", "grpc", "httpupgrade"
	Path        string            `json:"path"`
	Hosts       []string          `json:"host"`
	ServiceName string            `json:"service_name"`
	Headers     map[string]string `json:"headers"` // ws
}

type tlsSpec struct {
	ServerName  string       `json:"server_name"`
	ALPN        []string     `json:"alpn"`
	Insecure    bool         `json:"insecure"`
	Fingerprint string       `json:"fingerprint"` // "" for Go's own ClientHello
	Reality     *realitySpec `json:"reality"`
}

func init() {
	common.Must(internet.RegisterTransportDialer(streamProtocol, dialStream))
}

// applyStreams gives each outbound named in `specs` our transport with its spec.
func applyStreams(config *core.Config, specs []streamSpec) error {
	byTag := map[string]streamSpec{}
	for _, s := range specs {
		byTag[s.Tag] = s
	}
	for _, o := range config.Outbound {
		spec, ok := byTag[o.Tag]
		if !ok || o.SenderSettings == nil {
			continue
		}
		instance, err := o.SenderSettings.GetInstance()
		if err != nil {
			return err
		}
		sender, ok := instance.(*proxyman.SenderConfig)
		if !ok {
			return fmt.Errorf("outbound %s: unexpected sender settings", o.Tag)
		}
		text, err := json.Marshal(spec)
		if err != nil {
			return err
		}
		var socket *internet.SocketConfig
		if sender.StreamSettings != nil {
			socket = sender.StreamSettings.SocketSettings
		}
		sender.StreamSettings = &internet.StreamConfig{
			ProtocolName: streamProtocol,
			TransportSettings: []*internet.TransportConfig{{
				ProtocolName: streamProtocol,
				Settings:     serial.ToTypedMessage(&wrappers.StringValue{Value: string(text)}),
			}},
			SocketSettings: socket,
		}
		o.SenderSettings = serial.ToTypedMessage(proto.Message(sender))
	}
	return nil
}

// Specs decoded once per settings text.
var decodedSpecs sync.Map // string → *streamSpec

func specOf(settings *internet.MemoryStreamConfig) (*streamSpec, error) {
	value, ok := settings.ProtocolSettings.(*wrappers.StringValue)
	if !ok {
		return nil, fmt.Errorf("%s: settings missing", streamProtocol)
	}
	if spec, ok := decodedSpecs.Load(value.Value); ok {
		return spec.(*streamSpec), nil
	}
	spec := new(streamSpec)
	if err := json.Unmarshal([]byte(value.Value), spec); err != nil {
		return nil, err
	}
	decodedSpecs.Store(value.Value, spec)
	return spec, nil
}

// dialStream opens one connection to the proxy server: TCP through the core's system dialer
// (so the run's socket marks and TLS tricks apply), then TLS, then the transport.
func dialStream(ctx context.Context, dest vnet.Destination, settings *internet.MemoryStreamConfig) (internet.Connection, error) {
	spec, err := specOf(settings)
	if err != nil {
		return nil, err
	}
	conn, err := internet.DialSystem(ctx, dest, settings.SocketSettings)
	if err != nil {
		return nil, err
	}
	if spec.TLS != nil {
		conn, err = secureClient(ctx, conn, *spec.TLS, alpnFor(spec.Transport.Type, spec.TLS.ALPN), dest)
		if err != nil {
			return nil, err
		}
	}
	host := dest.Address.String()
	if spec.TLS != nil && spec.TLS.ServerName != "" {
		host = spec.TLS.ServerName
	}
	var stream gonet.Conn
	switch spec.Transport.Type {
	case "", "tcp":
		return internet.Connection(conn), nil
	case "http":
		stream, err = openHTTP2Stream(conn, spec.TLS != nil, pickHost(spec.Transport.Hosts, host), pathOrRoot(spec.Transport.Path))
	case "grpc":
		stream, err = openGunStream(conn, spec.TLS != nil, host, spec.Transport.ServiceName)
	case "ws":
		if h := spec.Transport.Headers["Host"]; h != "" {
			host = h
		}
		stream, err = openWebSocket(ctx, conn, host, pathOrRoot(spec.Transport.Path), spec.Transport.Headers)
	case "httpupgrade":
		stream, err = openHTTPUpgrade(ctx, conn, pickHost(spec.Transport.Hosts, host), pathOrRoot(spec.Transport.Path))
	default:
		err = fmt.Errorf("unknown transport %q", spec.Transport.Type)
	}
	if err != nil {
		conn.Close()
		return nil, err
	}
	return internet.Connection(stream), nil
}

// alpnFor: HTTP/2 transports offer "h2", HTTP upgrade "http/1.1", whatever the link asks; other
// transports offer the configured list (empty: the fingerprint's own, or none).
func alpnFor(transport string, configured []string) []string {
	switch transport {
	case "http", "grpc":
		return []string{"h2"}
	case "httpupgrade", "ws":
		return []string{"http/1.1"}
	}
	return configured
}

func pathOrRoot(path string) string {
	if path == "" || path[0] != '/' {
		return "/" + path
	}
	return path
}
