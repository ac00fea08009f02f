// Package sshtunnel opens TCP connections through the "direct-tcpip" channels of one SSH session
// (RFC 4254, 7.2), opened on first use and again after it broke.
package sshtunnel

import (
	"bytes"
	"context"
	"errors"
	"fmt"
	"io"
	"net"
	"strconv"
	"strings"
	"sync"
	"time"

	"golang.org/x/crypto/ssh"

	"velmorin/failure"
)

// DialTimeout bounds the TCP connection to the server and the SSH handshake.
const DialTimeout = 15 * time.Second

// Config is a server and the login to it.
type Config struct {
	Server               string
	Port                 int    // 0: 22
	User                 string // empty: root
	Password             string
	PrivateKey           string // PEM; with PrivateKeyPassphrase when it is encrypted
	PrivateKeyPassphrase string
	// HostKey holds the server's accepted keys in authorized_keys form; without any, the
	// server's key is taken as it comes (and Warn says so).
	HostKey []string
	// Dial opens the TCP connection to the server; nil: a net.Dialer.
	Dial func(ctx context.Context, network, address string) (net.Conn, error)
	// Warn hears what the user should know about the session; nil: nobody.
	Warn func(text string)
}

// Client carries connections through one SSH session at a time.
type Client struct {
	address string
	config  *ssh.ClientConfig
	dial    func(ctx context.Context, network, address string) (net.Conn, error)
	warn    func(text string)

	mutex   sync.Mutex
	client  *ssh.Client
	failure error // why the last session could not be had; nil once one was
}

// New checks the configuration's keys; it opens no connection.
func New(config Config) (*Client, error) {
	port := config.Port
	if port <= 0 {
		port = 22
	}
	user := config.User
	if user == "" {
		user = "root"
	}
	var methods []ssh.AuthMethod
	if config.PrivateKey != "" {
		var signer ssh.Signer
		var err error
		if config.PrivateKeyPassphrase != "" {
			signer, err = ssh.ParsePrivateKeyWithPassphrase([]byte(config.PrivateKey), []byte(config.PrivateKeyPassphrase))
		} else {
			signer, err = ssh.ParsePrivateKey([]byte(config.PrivateKey))
		}
		if err != nil {
			return nil, fmt.Errorf("private_key: %w", err)
		}
		methods = append(methods, ssh.PublicKeys(signer))
	}
	if config.Password != "" {
		methods = append(methods, ssh.Password(config.Password))
	}
	var known []ssh.PublicKey
	for _, line := range config.HostKey {
		key, _, _, _, err := ssh.ParseAuthorizedKey([]byte(strings.TrimSpace(line)))
		if err != nil {
			return nil, fmt.Errorf("host_key: %w", err)
		}
		known = append(known, key)
	}
	c := &Client{
		address: net.JoinHostPort(config.Server, strconv.Itoa(port)),
		dial:    config.Dial,
		warn:    config.Warn,
	}
	if c.dial == nil {
		c.dial = (&net.Dialer{}).DialContext
	}
	if c.warn == nil {
		c.warn = func(string) {}
	}
	c.config = &ssh.ClientConfig{
		User:            user,
		Auth:            methods,
		HostKeyCallback: c.checkHostKey(known),
		Timeout:         DialTimeout,
	}
	// Offer only the algorithms of the known keys; an RSA key signs with SHA-2 first.
	for _, key := range known {
		if key.Type() == ssh.KeyAlgoRSA {
			c.config.HostKeyAlgorithms = append(c.config.HostKeyAlgorithms, ssh.KeyAlgoRSASHA512, ssh.KeyAlgoRSASHA256)
		}
		c.config.HostKeyAlgorithms = append(c.config.HostKeyAlgorithms, key.Type())
	}
	return c, nil
}

// checkHostKey accepts one of the given host keys; without any the server's key is taken as
// it comes.
func (c *Client) checkHostKey(known []ssh.PublicKey) ssh.HostKeyCallback {
	return func(host string, remote net.Addr, key ssh.PublicKey) error {
		if len(known) == 0 {
			c.warn("no host_key given; the server's key is not checked")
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

// session answers the open session, or opens one (fresh is then true).
func (c *Client) session() (client *ssh.Client, fresh bool, err error) {
	c.mutex.Lock()
	defer c.mutex.Unlock()
	if c.client != nil {
		return c.client, false, nil
	}
	ctx, cancel := context.WithTimeout(context.Background(), c.config.Timeout)
	defer cancel()
	raw, err := c.dial(ctx, "tcp", c.address)
	if err != nil {
		c.failure = err
		return nil, false, err
	}
	conn, channels, requests, err := ssh.NewClientConn(raw, c.address, c.config)
	if err != nil {
		raw.Close()
		c.failure = cause(err)
		return nil, false, c.failure
	}
	c.failure = nil
	client = ssh.NewClient(conn, channels, requests)
	c.client = client
	go func() {
		client.Wait()
		c.drop(client)
	}()
	return client, true, nil
}

// drop closes a session that broke and forgets it, unless another took its place already.
func (c *Client) drop(client *ssh.Client) {
	client.Close()
	c.mutex.Lock()
	if c.client == client {
		c.client = nil
	}
	c.mutex.Unlock()
}

// cause marks what the SSH library reports only in words (it wraps its errors with %v).
func cause(err error) error {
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

// LastFailure answers why the last session could not be had; nil once one was.
func (c *Client) LastFailure() error {
	c.mutex.Lock()
	defer c.mutex.Unlock()
	return c.failure
}

// ErrNoUDP answers a dial of another network than TCP.
var ErrNoUDP = errors.New("SSH carries no UDP")

// DialContext opens a TCP connection to address through the session, opening the session first
// when there is none or it broke; a channel the server refuses leaves it open.
func (c *Client) DialContext(ctx context.Context, network, address string) (net.Conn, error) {
	if network != "tcp" && network != "tcp4" && network != "tcp6" {
		return nil, fmt.Errorf("%s: %w", network, ErrNoUDP)
	}
	for {
		client, fresh, err := c.session()
		if err != nil {
			return nil, err
		}
		// The channel's opening cannot be cancelled: the session's time-outs bound it.
		conn, err := client.Dial("tcp", address)
		var refused *ssh.OpenChannelError
		if err == nil || errors.As(err, &refused) {
			return conn, err
		}
		// The session broke: a session that was open before this call may have broken unseen
		// since its last use, and is opened again once.
		c.drop(client)
		if fresh {
			return nil, err
		}
	}
}

// Close ends the session; a later dial opens another.
func (c *Client) Close() error {
	c.mutex.Lock()
	defer c.mutex.Unlock()
	if c.client != nil {
		c.client.Close()
		c.client = nil
	}
	return nil
}
