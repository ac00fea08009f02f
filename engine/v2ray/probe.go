// Why a server could not be used, in words a user can act on: after a failed URL test the server
// is asked again directly (TCP, and the TLS handshake the outbound would make) to tell a server
// that does not answer from one whose certificate does not fit.
package main

/*
#include <stdlib.h>
*/
import "C"

import (
	"context"
	"crypto/tls"
	"errors"
	gonet "net"
	"strconv"
	"time"

	"velmorin/failure"
	"velmorin/reality"
)

// probeServer connects to host:port and, with `tlsName` set, makes the TLS handshake for that
// name against the system's roots, or with `realityTLS` REALITY's handshake. Answers "" when the
// server answered and its certificate fits (or proves the REALITY key), else the reason.
func probeServer(host string, port int, tlsName string, insecure bool, realityTLS *tlsSpec, timeout time.Duration) string {
	ctx, cancel := context.WithTimeout(context.Background(), timeout)
	defer cancel()
	conn, err := markedDialer(timeout).DialContext(ctx, "tcp", gonet.JoinHostPort(host, strconv.Itoa(port)))
	if err != nil {
		return failure.Reason(err, tlsName)
	}
	defer conn.Close()
	if tlsName == "" {
		return ""
	}
	conn.SetDeadline(time.Now().Add(timeout))
	if realityTLS != nil {
		secure, err := realityClient(ctx, conn, *realityTLS, tlsName, nil)
		var known reality.Error
		switch {
		case err == nil:
			secure.Close()
			return ""
		case errors.As(err, &known):
			return known.Error()
		}
		return failure.Reason(err, tlsName)
	}
	client := tls.Client(conn, &tls.Config{ServerName: tlsName, InsecureSkipVerify: insecure})
	err = client.HandshakeContext(ctx)
	if err == nil {
		return ""
	}
	return failure.Reason(err, tlsName)
}

// velmorinCoreProbe answers why the server at host:port cannot be used ("" when it answers, and
// with tlsName its certificate is valid for that name, or with realityKey it proves that key in
// REALITY's handshake for the short id and fingerprint). The caller frees the answer.
//
//export velmorinCoreProbe
func velmorinCoreProbe(host *C.char, port C.int, tlsName *C.char, insecure C.int, realityKey, shortID, fingerprint *C.char, timeoutMs C.int) *C.char {
	adoptCertificateEnvironment()
	var realityTLS *tlsSpec
	if key := C.GoString(realityKey); key != "" {
		realityTLS = &tlsSpec{Fingerprint: C.GoString(fingerprint),
			Reality: &realitySpec{PublicKey: key, ShortID: C.GoString(shortID)}}
	}
	return C.CString(probeServer(C.GoString(host), int(port), C.GoString(tlsName), insecure != 0,
		realityTLS, time.Duration(timeoutMs)*time.Millisecond))
}

// velmorinCoreOutboundFailure answers why the outbound `tag` of the running core last failed,
// when it keeps that ("" otherwise). The caller frees the answer.
//
//export velmorinCoreOutboundFailure
func velmorinCoreOutboundFailure(tag *C.char) *C.char {
	if r := active(); r != nil {
		if reporter, ok := r.manager.GetHandler(C.GoString(tag)).(interface{ lastFailure() error }); ok {
			if why := reporter.lastFailure(); why != nil {
				return C.CString(why.Error())
			}
		}
	}
	return C.CString("")
}
