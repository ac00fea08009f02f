package sshtunnel

import (
	"context"
	"crypto/ed25519"
	"crypto/rand"
	"encoding/binary"
	"errors"
	"io"
	stdnet "net"
	"strconv"
	"strings"
	"testing"

	"golang.org/x/crypto/ssh"

	"velmorin/failure"
	"velmorin/testpeer"
)

// sshTestPeer is an SSH server in this process that takes one user's password and forwards
// "direct-tcpip" channels to any address.
type sshTestPeer struct {
	address string
	hostKey ssh.PublicKey
}

func startSSHTestPeer(t *testing.T, password string) *sshTestPeer {
	t.Helper()
	_, private, err := ed25519.GenerateKey(rand.Reader)
	if err != nil {
		t.Fatal(err)
	}
	signer, err := ssh.NewSignerFromKey(private)
	if err != nil {
		t.Fatal(err)
	}
	config := &ssh.ServerConfig{
		PasswordCallback: func(meta ssh.ConnMetadata, given []byte) (*ssh.Permissions, error) {
			if meta.User() == "relay" && string(given) == password {
				return nil, nil
			}
			return nil, errors.New("refused")
		},
	}
	config.AddHostKey(signer)
	address := testpeer.Serve(t, func(raw stdnet.Conn) { serveSSHTestConn(raw, config) })
	return &sshTestPeer{address: address, hostKey: signer.PublicKey()}
}

func serveSSHTestConn(raw stdnet.Conn, config *ssh.ServerConfig) {
	conn, channels, requests, err := ssh.NewServerConn(raw, config)
	if err != nil {
		raw.Close()
		return
	}
	defer conn.Close()
	go ssh.DiscardRequests(requests)
	for request := range channels {
		if request.ChannelType() != "direct-tcpip" {
			request.Reject(ssh.UnknownChannelType, "")
			continue
		}
		// host, port, origin host, origin port (RFC 4254, 7.2).
		extra := request.ExtraData()
		hostLength := binary.BigEndian.Uint32(extra)
		host := string(extra[4 : 4+hostLength])
		port := binary.BigEndian.Uint32(extra[4+hostLength:])
		target, err := stdnet.Dial("tcp", stdnet.JoinHostPort(host, strconv.Itoa(int(port))))
		if err != nil {
			request.Reject(ssh.ConnectionFailed, err.Error())
			continue
		}
		channel, channelRequests, err := request.Accept()
		if err != nil {
			target.Close()
			continue
		}
		go ssh.DiscardRequests(channelRequests)
		go func() {
			io.Copy(channel, target)
			channel.CloseWrite()
		}()
		go func() {
			io.Copy(target, channel)
			target.Close()
		}()
	}
}

func TestClientCarriesAndNamesItsRefusals(t *testing.T) {
	peer := startSSHTestPeer(t, "secret")
	echo := testpeer.Echo(t)
	host, port, _ := stdnet.SplitHostPort(peer.address)
	portNumber, _ := strconv.Atoi(port)
	rightKey := strings.TrimSpace(string(ssh.MarshalAuthorizedKey(peer.hostKey)))
	_, otherPrivate, _ := ed25519.GenerateKey(rand.Reader)
	otherSigner, _ := ssh.NewSignerFromKey(otherPrivate)
	wrongKey := strings.TrimSpace(string(ssh.MarshalAuthorizedKey(otherSigner.PublicKey())))

	cases := []struct {
		name     string
		password string
		hostKey  []string
		want     error // nil: the echo comes back through the tunnel
		warned   bool
	}{
		{"known host key and password", "secret", []string{wrongKey, rightKey}, nil, false},
		{"no host key: taken with a warning", "secret", nil, nil, true},
		{"another host key", "secret", []string{wrongKey}, failure.ErrHostKey, false},
		{"wrong password", "guess", []string{rightKey}, failure.ErrLoginRefused, false},
	}
	for _, c := range cases {
		t.Run(c.name, func(t *testing.T) {
			var warnings []string
			client, err := New(Config{Server: host, Port: portNumber, User: "relay",
				Password: c.password, HostKey: c.hostKey,
				Warn: func(text string) { warnings = append(warnings, text) }})
			if err != nil {
				t.Fatal(err)
			}
			defer client.Close()
			conn, err := client.DialContext(context.Background(), "tcp", echo)
			if c.want != nil {
				if !errors.Is(err, c.want) {
					t.Fatalf("got %v, want %v", err, c.want)
				}
				if !errors.Is(client.LastFailure(), c.want) {
					t.Errorf("the refusal is not kept for the URL test's reason: %v", client.LastFailure())
				}
				return
			}
			if err != nil {
				t.Fatal(err)
			}
			testpeer.TCPRoundTrip(t, conn)
			if (len(warnings) > 0) != c.warned {
				t.Errorf("warnings %q", warnings)
			}
		})
	}
}

// A session that broke is opened again by the next dial, which does not fail for it; a channel
// the server refuses keeps the session.
func TestClientOpensABrokenSessionAgain(t *testing.T) {
	peer := startSSHTestPeer(t, "secret")
	echo := testpeer.Echo(t)
	host, port, _ := stdnet.SplitHostPort(peer.address)
	portNumber, _ := strconv.Atoi(port)
	client, err := New(Config{Server: host, Port: portNumber, User: "relay", Password: "secret",
		HostKey: []string{string(ssh.MarshalAuthorizedKey(peer.hostKey))}})
	if err != nil {
		t.Fatal(err)
	}
	defer client.Close()
	roundTrip := func() {
		t.Helper()
		conn, err := client.DialContext(context.Background(), "tcp", echo)
		if err != nil {
			t.Fatal(err)
		}
		testpeer.TCPRoundTrip(t, conn)
	}
	roundTrip()
	closed, _ := stdnet.Listen("tcp", "127.0.0.1:0")
	closedAddress := closed.Addr().String()
	closed.Close()
	var refused *ssh.OpenChannelError
	if _, err := client.DialContext(context.Background(), "tcp", closedAddress); !errors.As(err, &refused) {
		t.Fatalf("a refused channel: %v", err)
	}
	first, _, _ := client.session()
	roundTrip()
	if again, _, _ := client.session(); again != first {
		t.Fatal("a refused channel ended the session")
	}
	// The next dial finds the session broken, whether or not its end was seen yet.
	first.Close()
	roundTrip()
	if again, _, _ := client.session(); again == first {
		t.Fatal("the broken session was kept")
	}
	if _, err := client.DialContext(context.Background(), "udp", echo); !errors.Is(err, ErrNoUDP) {
		t.Fatalf("UDP: %v", err)
	}
}

func TestNewRefusesABadKeyAtOnce(t *testing.T) {
	for _, config := range []Config{
		{PrivateKey: "not a key"},
		{HostKey: []string{"ssh-ed25519 not-base64"}},
	} {
		if _, err := New(config); err == nil {
			t.Errorf("%+v: taken", config)
		}
	}
}
