//go:build windows

// Package wintun drives a Wintun layer-3 adapter through the C functions of wintun.dll, which is
// loaded on first use from the program's own folder only (never from the current directory, the
// system folder or the search path, where another program could have put one). It offers what
// WireGuard's tun device and the engine use: adapters, their sessions and the packets of a
// session's rings. Nothing here works without the driver's DLL; Load says why.
package wintun

import (
	"errors"
	"fmt"
	"sync"
	"syscall"
	"unsafe"

	"golang.org/x/sys/windows"
)

// The ring capacity of a session: a power of two between these bounds (bytes).
const (
	MinRingCapacity = 0x20000
	MaxRingCapacity = 0x4000000
	// MaxPacketSize is the largest packet a session carries.
	MaxPacketSize = 0xffff
)

// ErrNotLoaded is wrapped by every error of a call made without wintun.dll.
var ErrNotLoaded = errors.New("wintun.dll could not be loaded")

var functions = [...]string{
	"WintunCreateAdapter", "WintunOpenAdapter", "WintunCloseAdapter", "WintunGetAdapterLUID",
	"WintunGetRunningDriverVersion", "WintunStartSession", "WintunEndSession",
	"WintunGetReadWaitEvent", "WintunReceivePacket", "WintunReleaseReceivePacket",
	"WintunAllocateSendPacket", "WintunSendPacket",
}

// Indexes into functions and procs.
const (
	createAdapter = iota
	openAdapter
	closeAdapter
	getAdapterLUID
	getRunningDriverVersion
	startSession
	endSession
	getReadWaitEvent
	receivePacket
	releaseReceivePacket
	allocateSendPacket
	sendPacket
)

var (
	loadOnce sync.Once
	loadErr  error
	procs    [len(functions)]uintptr
)

// Load loads wintun.dll and finds its functions, once; it answers why that failed (wrapping
// ErrNotLoaded), or nil.
func Load() error {
	loadOnce.Do(func() {
		module, err := windows.LoadLibraryEx("wintun.dll", 0, windows.LOAD_LIBRARY_SEARCH_APPLICATION_DIR)
		if err != nil {
			loadErr = fmt.Errorf("%w: %v", ErrNotLoaded, err)
			return
		}
		for i, name := range functions {
			address, err := windows.GetProcAddress(module, name)
			if err != nil {
				windows.FreeLibrary(module)
				loadErr = fmt.Errorf("%w: %s: %v", ErrNotLoaded, name, err)
				return
			}
			procs[i] = address
		}
	})
	return loadErr
}

func call(index int, args ...uintptr) (uintptr, syscall.Errno) {
	r, _, errno := syscall.SyscallN(procs[index], args...)
	return r, errno
}

// failure is the error of a call that answered NULL or 0: its last error, or a generic one.
func failure(what string, errno syscall.Errno) error {
	if errno != 0 {
		return fmt.Errorf("%s: %w", what, errno)
	}
	return errors.New(what + " failed")
}

// Adapter is an open Wintun adapter.
type Adapter struct {
	handle uintptr
}

// CreateAdapter creates an adapter named `name` of the tunnel type `tunnelType` (both shown by
// the system), with the requested GUID or, for nil, one the driver picks.
func CreateAdapter(name, tunnelType string, requestedGUID *windows.GUID) (*Adapter, error) {
	if err := Load(); err != nil {
		return nil, err
	}
	name16, err := windows.UTF16PtrFromString(name)
	if err != nil {
		return nil, err
	}
	type16, err := windows.UTF16PtrFromString(tunnelType)
	if err != nil {
		return nil, err
	}
	handle, errno := call(createAdapter, uintptr(unsafe.Pointer(name16)), uintptr(unsafe.Pointer(type16)),
		uintptr(unsafe.Pointer(requestedGUID)))
	if handle == 0 {
		return nil, failure("creating the Wintun adapter", errno)
	}
	return &Adapter{handle: handle}, nil
}

// OpenAdapter opens the existing adapter named `name`; closing it leaves the adapter in place.
func OpenAdapter(name string) (*Adapter, error) {
	if err := Load(); err != nil {
		return nil, err
	}
	name16, err := windows.UTF16PtrFromString(name)
	if err != nil {
		return nil, err
	}
	handle, errno := call(openAdapter, uintptr(unsafe.Pointer(name16)))
	if handle == 0 {
		return nil, failure("opening the Wintun adapter", errno)
	}
	return &Adapter{handle: handle}, nil
}

// Close closes the adapter; one this process created is removed by the system.
func (a *Adapter) Close() error {
	if a.handle != 0 {
		call(closeAdapter, a.handle)
		a.handle = 0
	}
	return nil
}

// LUID is the adapter's locally unique identifier, by which the system's IP helper knows it.
func (a *Adapter) LUID() uint64 {
	var luid uint64
	call(getAdapterLUID, a.handle, uintptr(unsafe.Pointer(&luid)))
	return luid
}

// RunningVersion answers the version of the loaded driver.
func RunningVersion() (uint32, error) {
	if err := Load(); err != nil {
		return 0, err
	}
	version, errno := call(getRunningDriverVersion)
	if version == 0 {
		return 0, failure("the Wintun driver's version", errno)
	}
	return uint32(version), nil
}

// Session is a started session of an adapter: two rings of packets shared with the driver.
type Session struct {
	handle uintptr
}

// StartSession starts a session with rings of `capacity` bytes (a power of two between
// MinRingCapacity and MaxRingCapacity).
func (a *Adapter) StartSession(capacity uint32) (Session, error) {
	handle, errno := call(startSession, a.handle, uintptr(capacity))
	if handle == 0 {
		return Session{}, failure("starting the Wintun session", errno)
	}
	return Session{handle: handle}, nil
}

// End ends the session.
func (s Session) End() {
	call(endSession, s.handle)
}

// ReadWaitEvent is the event the driver signals when packets wait to be received.
func (s Session) ReadWaitEvent() windows.Handle {
	handle, _ := call(getReadWaitEvent, s.handle)
	return windows.Handle(handle)
}

// ReceivePacket takes the next packet from the adapter. Without one it fails with
// ERROR_NO_MORE_ITEMS (wait on ReadWaitEvent), after the end with ERROR_HANDLE_EOF. The packet
// lives in the ring until ReleaseReceivePacket.
func (s Session) ReceivePacket() ([]byte, error) {
	var size uint32
	packet, errno := call(receivePacket, s.handle, uintptr(unsafe.Pointer(&size)))
	if packet == 0 {
		if errno == 0 {
			errno = windows.ERROR_INVALID_DATA
		}
		return nil, errno
	}
	return ringBytes(packet, int(size)), nil
}

// ReleaseReceivePacket gives a received packet's room back to the ring.
func (s Session) ReleaseReceivePacket(packet []byte) {
	call(releaseReceivePacket, s.handle, uintptr(unsafe.Pointer(&packet[0])))
}

// AllocateSendPacket reserves room for a packet of `size` bytes in the send ring; a full ring
// fails with ERROR_BUFFER_OVERFLOW. Fill it, then SendPacket.
func (s Session) AllocateSendPacket(size int) ([]byte, error) {
	if size <= 0 || size > MaxPacketSize {
		return nil, windows.ERROR_INVALID_PARAMETER
	}
	packet, errno := call(allocateSendPacket, s.handle, uintptr(size))
	if packet == 0 {
		if errno == 0 {
			errno = windows.ERROR_BUFFER_OVERFLOW
		}
		return nil, errno
	}
	return ringBytes(packet, int(size)), nil
}

// SendPacket hands a filled packet of AllocateSendPacket to the adapter.
func (s Session) SendPacket(packet []byte) {
	call(sendPacket, s.handle, uintptr(unsafe.Pointer(&packet[0])))
}

// ringBytes is the slice over `size` bytes of the driver's ring at `address` (memory outside Go's
// heap, valid until the packet is released or sent).
func ringBytes(address uintptr, size int) []byte {
	return unsafe.Slice((*byte)(*(*unsafe.Pointer)(unsafe.Pointer(&address))), size)
}
