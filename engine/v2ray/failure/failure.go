// Package failure words why a server could not be used, from the error chain of the attempt
// (errors wrapped with %w are followed), so that every outbound kind gives the same reason for
// the same cause.
package failure

import (
	"context"
	"crypto/tls"
	"crypto/x509"
	"errors"
	"fmt"
	"io"
	"net"
	"os"
	"strings"
	"syscall"

	"github.com/lucas-clemente/quic-go"
)

// The reasons a user reads.
const (
	NoAnswer          = "the server did not answer"
	NotTLS            = "the server does not speak TLS"
	ClosedInHandshake = "the server closed the connection during the handshake"
	UntrustedCA       = "the server's certificate is not signed by an authority this device trusts"
	Expired           = "the server's certificate has expired or is not valid yet"
	LoginRefused      = "the server refused the login"
	HostKeyMismatch   = "the server's host key is not one of host_key"
	NoHandshake       = "the server did not answer the WireGuard handshake (a wrong key looks the same)"
)

// WrongName is the reason for a certificate that does not name `serverName`.
func WrongName(serverName string) string {
	return fmt.Sprintf("the server's certificate is not valid for %s", serverName)
}

// Causes the outbounds mark their errors with (fmt.Errorf("%w: ...", failure.ErrX)) where the
// library beneath them gives only text.
var (
	ErrLoginRefused = errors.New(LoginRefused)
	ErrHostKey      = errors.New(HostKeyMismatch)
	ErrNoHandshake  = errors.New(NoHandshake)
)

// Reason words `err`; `serverName` is the name the TLS handshake asked for. An error of a kind
// not known here keeps its own text.
func Reason(err error, serverName string) string {
	if err == nil {
		return ""
	}
	var hostname x509.HostnameError
	var unknown x509.UnknownAuthorityError
	var invalid x509.CertificateInvalidError
	var header tls.RecordHeaderError
	var application *quic.ApplicationError
	var transport *quic.TransportError
	var idle *quic.IdleTimeoutError
	var handshake *quic.HandshakeTimeoutError
	var timeout interface{ Timeout() bool }
	switch {
	case errors.Is(err, ErrLoginRefused):
		return LoginRefused
	case errors.Is(err, ErrHostKey):
		return HostKeyMismatch
	case errors.Is(err, ErrNoHandshake):
		return NoHandshake
	case errors.As(err, &hostname):
		return WrongName(serverName)
	case errors.As(err, &unknown):
		return UntrustedCA
	case errors.As(err, &invalid):
		if invalid.Reason == x509.Expired {
			return Expired
		}
		return WrongName(serverName)
	case errors.As(err, &header):
		return NotTLS
	case errors.As(err, &application) && application.Remote:
		if application.ErrorMessage != "" {
			return "the server closed the connection: " + application.ErrorMessage
		}
		return fmt.Sprintf("the server closed the connection (code %#x)", uint64(application.ErrorCode))
	case errors.As(err, &transport) && transport.ErrorCode.IsCryptoError():
		// QUIC keeps only the text of the TLS error.
		return quicTLSReason(transport.ErrorMessage, serverName)
	case errors.As(err, &idle), errors.As(err, &handshake),
		errors.Is(err, context.DeadlineExceeded), errors.Is(err, os.ErrDeadlineExceeded),
		errors.Is(err, syscall.ECONNREFUSED), errors.Is(err, syscall.EHOSTUNREACH),
		errors.Is(err, syscall.ENETUNREACH), errors.As(err, &timeout) && timeout.Timeout():
		return NoAnswer
	case errors.Is(err, io.EOF), errors.Is(err, io.ErrUnexpectedEOF), errors.Is(err, syscall.ECONNRESET):
		return ClosedInHandshake
	}
	var dns *net.DNSError
	if errors.As(err, &dns) {
		return "the server's name cannot be looked up: " + dns.Name
	}
	return err.Error()
}

// Worded answers `err` as an error whose text is its reason (nil for nil).
func Worded(err error, serverName string) error {
	if err == nil {
		return nil
	}
	return errors.New(Reason(err, serverName))
}

func quicTLSReason(message, serverName string) string {
	switch {
	case strings.Contains(message, "certificate signed by unknown authority"):
		return UntrustedCA
	case strings.Contains(message, "certificate has expired") || strings.Contains(message, "not yet valid"):
		return Expired
	case strings.Contains(message, "x509:"):
		return WrongName(serverName)
	}
	return "the TLS handshake failed: " + message
}
