// The SSH outbound: the host document's entry translated for velmorin/sshtunnel, and the core's
// links carried through it (DNS queries over TCP, as SSH carries no UDP).
package main

import (
	"context"
	stdnet "net"
	"sync"

	"velmorin/failure"
	"velmorin/sshtunnel"

	commlog "v2ray.com/core/common/log"
	vnet "v2ray.com/core/common/net"
	"v2ray.com/core/transport"
)

type sshSpec struct {
	Tag                  string   `json:"tag"`
	Server               string   `json:"server"`
	ServerPort           int      `json:"server_port"`
	User                 string   `json:"user"`
	Password             string   `json:"password"`
	PrivateKey           string   `json:"private_key"`
	PrivateKeyPassphrase string   `json:"private_key_passphrase"`
	HostKey              []string `json:"host_key"`
}

type sshOutbound struct {
	tag     string
	client  *sshtunnel.Client
	notices sync.Map
}

func newSSHOutbound(spec sshSpec) (*sshOutbound, error) {
	where := "outbound/ssh[" + spec.Tag + "]: "
	client, err := sshtunnel.New(sshtunnel.Config{
		Server:               spec.Server,
		Port:                 spec.ServerPort,
		User:                 spec.User,
		Password:             spec.Password,
		PrivateKey:           spec.PrivateKey,
		PrivateKeyPassphrase: spec.PrivateKeyPassphrase,
		HostKey:              spec.HostKey,
		Dial:                 markedDialer(sshtunnel.DialTimeout).DialContext,
		Warn:                 func(text string) { hostLog(commlog.Severity_Warning, where+text) },
	})
	if err != nil {
		return nil, err
	}
	return &sshOutbound{tag: spec.Tag, client: client}, nil
}

// lastFailure answers, in words, why the last session could not be had.
func (o *sshOutbound) lastFailure() error { return failure.Worded(o.client.LastFailure(), "") }

func (o *sshOutbound) Tag() string  { return o.tag }
func (o *sshOutbound) Start() error { return nil }
func (o *sshOutbound) Close() error { return o.client.Close() }

func (o *sshOutbound) Dispatch(ctx context.Context, link *transport.Link) {
	dest, ok := dispatchTarget(ctx, link)
	if !ok {
		return
	}
	if dest.Network != vnet.Network_TCP {
		// SSH forwards TCP only: DNS goes over TCP to the same server, other UDP is dropped.
		where := "outbound/ssh[" + o.tag + "]"
		if dest.Port == 53 {
			noticeNoUDP(&o.notices, where, "SSH carries no UDP; DNS queries go over TCP to the same server")
			dnsOverTCP(ctx, link, func() (stdnet.Conn, error) { return o.client.DialContext(ctx, "tcp", dest.NetAddr()) })
			return
		}
		noticeNoUDP(&o.notices, where, "SSH carries no UDP; UDP through it is dropped")
		interrupt(link)
		return
	}
	conn, err := o.client.DialContext(ctx, "tcp", dest.NetAddr())
	if err != nil {
		hostLog(commlog.Severity_Info, "outbound/ssh["+o.tag+"]: "+dest.String()+": "+err.Error())
		interrupt(link)
		return
	}
	relay(ctx, conn, link, false)
}
