// The two QUIC proxy outbounds (hysteria2 and hysteria): the host document's entries translated
// for velmorin/hysteria's clients.
package main

import (
	"crypto/tls"
	"errors"
	"fmt"

	"velmorin/hysteria"
)

// hysteriaTLS is the outbound's "tls" object as the client's configuration writes it.
type hysteriaTLS struct {
	ServerName string   `json:"server_name"`
	Insecure   bool     `json:"insecure"`
	ALPN       []string `json:"alpn"`
}

// config gives the TLS settings for `server`: the name defaults to the server's.
func (t hysteriaTLS) config(server string) *tls.Config {
	config := &tls.Config{ServerName: t.ServerName, InsecureSkipVerify: t.Insecure, NextProtos: t.ALPN}
	if config.ServerName == "" {
		config.ServerName = server
	}
	return config
}

type hysteria2Obfs struct {
	Type     string `json:"type"`
	Password string `json:"password"`
}

type hysteria2Spec struct {
	Tag        string         `json:"tag"`
	Server     string         `json:"server"`
	ServerPort int            `json:"server_port"`
	Password   string         `json:"password"`
	TLS        hysteriaTLS    `json:"tls"`
	Obfs       *hysteria2Obfs `json:"obfs"`
	UpMbps     int            `json:"up_mbps"`
	DownMbps   int            `json:"down_mbps"`
}

func newHysteria2Outbound(spec hysteria2Spec) (*clientOutbound, error) {
	config := hysteria.Config2{Server: spec.Server, Port: spec.ServerPort, Password: spec.Password,
		TLS: spec.TLS.config(spec.Server), DownMbps: spec.DownMbps, ListenPacket: markedListenPacket}
	if spec.Obfs != nil && spec.Obfs.Type != "" {
		if spec.Obfs.Type != "salamander" {
			return nil, fmt.Errorf("the obfuscation %q is not supported", spec.Obfs.Type)
		}
		if spec.Obfs.Password == "" {
			return nil, errors.New("the salamander obfuscation needs a password")
		}
		config.Salamander = []byte(spec.Obfs.Password)
	}
	o := newClientOutbound("hysteria2", spec.Tag, config.TLS.ServerName)
	o.logDials = true
	o.stream = newGatheredStream
	config.Log = o.log
	o.client = hysteria.NewClient2(config)
	return o, nil
}

type hysteriaSpec struct {
	Tag        string      `json:"tag"`
	Server     string      `json:"server"`
	ServerPort int         `json:"server_port"`
	AuthStr    string      `json:"auth_str"`
	TLS        hysteriaTLS `json:"tls"`
	Obfs       string      `json:"obfs"`
	UpMbps     int         `json:"up_mbps"`
	DownMbps   int         `json:"down_mbps"`
}

func newHysteriaOutbound(spec hysteriaSpec) (*clientOutbound, error) {
	config := hysteria.Config1{Server: spec.Server, Port: spec.ServerPort, Auth: []byte(spec.AuthStr),
		TLS: spec.TLS.config(spec.Server), UpMbps: spec.UpMbps, DownMbps: spec.DownMbps,
		ListenPacket: markedListenPacket}
	if spec.Obfs != "" {
		config.Xplus = []byte(spec.Obfs)
	}
	o := newClientOutbound("hysteria", spec.Tag, config.TLS.ServerName)
	o.logDials = true
	o.stream = newGatheredStream
	config.Log = o.log
	o.client = hysteria.NewClient1(config)
	return o, nil
}
