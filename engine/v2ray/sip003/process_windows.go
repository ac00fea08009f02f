// How plugin programs run on Windows: without a console window of their own, found on the
// system's PATH, in a job object that ends them with the engine's process (as the parent's death
// signal does on Linux), ended by terminating them (Windows has no signal to ask a program to end).
package sip003

import (
	"os"
	"os/exec"
	"sync"
	"syscall"
	"unsafe"

	"golang.org/x/sys/windows"
)

func pluginSystemEnv() []string {
	var env []string
	for _, name := range []string{"PATH", "SystemRoot", "TEMP", "TMP"} {
		if value, ok := os.LookupEnv(name); ok {
			env = append(env, name+"="+value)
		}
	}
	return env
}

func preparePlugin(cmd *exec.Cmd) {
	cmd.SysProcAttr = &syscall.SysProcAttr{HideWindow: true, CreationFlags: windows.CREATE_NO_WINDOW}
}

var (
	pluginJobOnce sync.Once
	pluginJob     windows.Handle
)

// pluginJobHandle is a job object whose processes end when its last handle closes: this
// process's, which the system closes when the process ends. 0 when it cannot be made.
func pluginJobHandle() windows.Handle {
	pluginJobOnce.Do(func() {
		job, err := windows.CreateJobObject(nil, nil)
		if err != nil {
			return
		}
		var limits windows.JOBOBJECT_EXTENDED_LIMIT_INFORMATION
		limits.BasicLimitInformation.LimitFlags = windows.JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE
		if _, err := windows.SetInformationJobObject(job, windows.JobObjectExtendedLimitInformation,
			uintptr(unsafe.Pointer(&limits)), uint32(unsafe.Sizeof(limits))); err != nil {
			windows.CloseHandle(job)
			return
		}
		pluginJob = job
	})
	return pluginJob
}

// adoptPlugin puts a started plugin into the job object.
func adoptPlugin(cmd *exec.Cmd, warn func(string)) {
	job := pluginJobHandle()
	process, err := windows.OpenProcess(windows.PROCESS_SET_QUOTA|windows.PROCESS_TERMINATE, false, uint32(cmd.Process.Pid))
	if err == nil {
		if job != 0 {
			err = windows.AssignProcessToJobObject(job, process)
		}
		windows.CloseHandle(process)
	}
	if job == 0 || err != nil {
		warn("the plugin may outlive the engine's process")
	}
}

func endPlugin(cmd *exec.Cmd, _ bool) {
	cmd.Process.Kill()
}
