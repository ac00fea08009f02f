// The TUN inbound on Windows: a Wintun adapter (wintun.dll beside the application, loaded at run
// time) whose packets gVisor's stack reads through a channel endpoint. The process must be
// elevated, and the driver's DLL must be there; either missing refuses the start with its reason.
package main

import "C"

import (
	"context"
	"errors"
	"fmt"

	"golang.org/x/sys/windows"
	"golang.zx2c4.com/wintun"
	"golang.zx2c4.com/wireguard/tun"
	"v2ray.com/core/features/routing"
)

// The reasons a start in the VPN mode is refused, as the user reads them.
const (
	tunNeedsElevation = "the VPN mode needs an elevated process: run the application as administrator"
	tunNeedsWintun    = "the VPN mode needs the Wintun driver"
)

// tunUnavailable answers why this process cannot open a Wintun adapter, or nil: the elevation
// first, then the driver's DLL.
func tunUnavailable() error {
	if !windows.GetCurrentProcessToken().IsElevated() {
		return errors.New(tunNeedsElevation)
	}
	if err := wintun.Load(); err != nil {
		return fmt.Errorf("%s: wintun.dll was not found beside the application (%w)", tunNeedsWintun, err)
	}
	return nil
}

// openTun opens the adapter. Setting the adapter's address and the routes into it through the IP
// helper is not built yet, so after the adapter opens the start is refused as well: a tunnel that
// no route reaches would claim to run while it carries nothing.
func openTun(ctx context.Context, spec tunSpec, dispatcher routing.Dispatcher, connected *int64) (*tunInbound, error) {
	spec = spec.withDefaults()
	if err := tunUnavailable(); err != nil {
		return nil, err
	}
	device, err := tun.CreateTUN(spec.Name, spec.MTU)
	if err != nil {
		return nil, fmt.Errorf("%s: its adapter could not be created (%w)", tunNeedsWintun, err)
	}
	device.Close()
	return nil, errors.New("the VPN mode on Windows cannot set the adapter's address and routes in this version")
}

// removeSystemRoutes has nothing to remove: the adapter's routes go with it.
func (t *tunInbound) removeSystemRoutes() {}

// velmorinCoreRemoveLeftovers has nothing to remove on Windows: an adapter ends with the process
// that opened it.
//
//export velmorinCoreRemoveLeftovers
func velmorinCoreRemoveLeftovers() {}
