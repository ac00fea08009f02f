// The SSH outbound: TCP connections through one SSH session's "direct-tcpip" channels, opened on
// first use and again after the session broke.
package main

import (
	"bytes"
	"context"
	"errors"
	"fmt"
	"io"
	stdnet "net"
	"strings"
	"sync"
	"time"

	"golang.org/x/crypto/ssh"

	"velmorin/failure"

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
	address string
	config  *ssh.ClientConfig
	mutex   sync.Mutex
	client  *ssh.Client
	failure error // why the last session could not be had; nil once one was
	notices sync.Map
}

func newSSHOutbound(spec sshSpec) (*sshOutbound, error) {
	port := spec.ServerPort
	if port <= 0 {
		port = 22
	}
	user := spec.User
	if user == "" {
		user = "root"
	}
	var methods []ssh.AuthMethod
	if spec.PrivateKey != "" {
		var signer ssh.Signer
		var err error
		if spec.PrivateKeyPassphrase != "" {
			signer, err = ssh.ParsePrivateKeyWithPassphrase([]byte(spec.PrivateKey), []byte(spec.PrivateKeyPassphrase))
		} else {
			signer, err = ssh.ParsePrivateKey([]byte(spec.PrivateKey))
		}
		if err != nil {
			return nil, fmt.Errorf("private_key: %w", err)
		}
		methods = append(methods, ssh.PublicKeys(signer))
	}
	if spec.Password != "" {
		methods = append(methods, ssh.Password(spec.Password))
	}
	var known []ssh.PublicKey
	for _, line := range spec.HostKey {
		key, _, _, _, err := ssh.ParseAuthorizedKey([]byte(strings.TrimSpace(line)))
		if err != nil {
			return nil, fmt.Errorf("host_key: %w", err)
		}
		known = append(known, key)
	}
	o := &sshOutbound{tag: spec.Tag, address: stdnet.JoinHostPort(spec.Server, fmt.Sprint(port))}
	o.config = &ssh.ClientConfig{
		User:            user,
		Auth:            methods,
		HostKeyCallback: o.checkHostKey(known),
		Timeout:         15 * time.Second,
	}
	// Offer only the algorithms of the known keys; an RSA key signs with SHA-2 first.
	for _, key := range known {
		if key.Type() == ssh.KeyAlgoRSA {
			o.config.HostKeyAlgorithms = append(o.config.HostKeyAlgorithms, ssh.KeyAlgoRSASHA512, ssh.KeyAlgoRSASHA256)
		}
		o.config.HostKeyAlgorithms = append(o.config.HostKeyAlgorithms, key.Type())
	}
	return o, nil
}

// checkHostKey accepts one of the given host keys; without any the server's key is taken as
// it comes, and the log says so.
func (o *sshOutbound) checkHostKey(known []ssh.PublicKey) ssh.HostKeyCallback {
	return func(host string, remote stdnet.Addr, key ssh.PublicKey) error {
		if len(known) == 0 {
			hostLog(commlog.Severity_Warning, "outbound/ssh["+o.tag+"]: no host_key given; the server's key is not checked")
			return nil
		}
		for _, k := range known {
			if bytes.Equal(k.Marshal(), key.Marshal()) {
				return nil
			}
		}
		return failure.ErrHostKey
	}
}

func (o *sshOutbound) session() (*ssh.Client, error) {
	o.mutex.Lock()
	defer o.mutex.Unlock()
	if o.client != nil {
		return o.client, nil
	}
	raw, err := markedDialer(o.config.Timeout).Dial("tcp", o.address)
	if err != nil {
		o.failure = err
		return nil, err
	}
	c, channels, requests, err := ssh.NewClientConn(raw, o.address, o.config)
	if err != nil {
		raw.Close()
		o.failure = sshCause(err)
		return nil, o.failure
	}
	o.failure = nil
	client := ssh.NewClient(c, channels, requests)
	o.client = client
	go func() {
		client.Wait()
		o.mutex.Lock()
		if o.client == client {
			o.client = nil
		}
		o.mutex.Unlock()
	}()
	return client, nil
}

// sshCause marks what the SSH library reports only in words (it wraps its errors with %v).
func sshCause(err error) error {
	switch text := err.Error(); {
	case strings.Contains(text, failure.HostKeyMismatch):
		return fmt.Errorf("%w (%v)", failure.ErrHostKey, err)
	case strings.Contains(text, "unable to authenticate"):
		return fmt.Errorf("%w (%v)", failure.ErrLoginRefused, err)
	case strings.Contains(text, "EOF"), strings.Contains(text, "connection reset"):
		return fmt.Errorf("%w (%v)", io.EOF, err)
	}
	return err
}

// lastFailure answers, in words, why the last session could not be had.
func (o *sshOutbound) lastFailure() error {
	o.mutex.Lock()
	defer o.mutex.Unlock()
	return failure.Worded(o.failure, "")
}

func (o *sshOutbound) Tag() string  { return o.tag }
func (o *sshOutbound) Start() error { return nil }
func (o *sshOutbound) Close() error {
	o.mutex.Lock()
	defer o.mutex.Unlock()
	if o.client != nil {
		o.client.Close()
		o.client = nil
	}
	return nil
}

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
			dnsOverTCP(ctx, link, func() (stdnet.Conn, error) { return o.dial(dest.NetAddr()) })
			return
		}
		noticeNoUDP(&o.notices, where, "SSH carries no UDP; UDP through it is dropped")
		interrupt(link)
		return
	}
	conn, err := o.dial(dest.NetAddr())
	if err != nil {
		hostLog(commlog.Severity_Info, "outbound/ssh["+o.tag+"]: "+dest.String()+": "+err.Error())
		interrupt(link)
		return
	}
	relay(ctx, conn, link, false)
}

func (o *sshOutbound) dial(address string) (stdnet.Conn, error) {
	client, err := o.session()
	if err != nil {
		return nil, err
	}
	conn, err := client.Dial("tcp", address)
	var refused *ssh.OpenChannelError
	if err != nil && !errors.As(err, &refused) {
		client.Close() // a broken session is opened again on the next connection
	}
	return conn, err
}
