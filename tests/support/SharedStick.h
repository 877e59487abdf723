#pragma once
// A stick every user shares: a FAT image through fusefat, or an exFAT image on a loop device
// through exfat-fuse, mounted uid=0,gid=0,umask=0 so that every file shows root:root 0777 and no
// chmod or chown is taken. Made by root only; unmounted, detached and removed when it goes.
// Plain POSIX, no Qt or test framework, so the zipper's tests and the program's share it.
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace testsupport {

class SharedStick {
public:
    enum class Kind { Fat, ExFat };

    // The image and the mount point go into `workDir`, which other users must be able to pass.
    SharedStick(Kind kind, const std::string& workDir) : image_(workDir + "/stick.img"), dir_(workDir + "/stick")
    {
        if (::geteuid() != 0) {
            why_ = "needs root to mount a file system image";
            return;
        }
        if (::access("/dev/fuse", R_OK | W_OK) != 0) {
            why_ = "no /dev/fuse";
            return;
        }
        const char* tools = kind == Kind::Fat ? "command -v mkfs.vfat && command -v fusefat"
                                              : "command -v mkfs.exfat && command -v mount.exfat-fuse && command -v "
                                                "losetup";
        if (!sh(std::string(tools) + " && command -v fusermount3")) {
            why_ = kind == Kind::Fat ? "needs mkfs.vfat, fusefat and fusermount3 (dosfstools, fusefat, fuse3)"
                                     : "needs mkfs.exfat, mount.exfat-fuse and losetup (exfatprogs, exfat-fuse)";
            return;
        }
        ::mkdir(dir_.c_str(), 0755);
        if (kind == Kind::Fat) {
            if (!sh("mkfs.vfat -C " + q(image_) + " 65536")) {
                why_ = "mkfs.vfat failed";
                return;
            }
            if (!sh("fusefat -o rw+,uid=0,gid=0,umask=0,allow_other " + q(image_) + " " + q(dir_))) {
                why_ = "fusefat cannot mount the image here";
                return;
            }
        } else {
            if (!sh("truncate -s 64M " + q(image_) + " && mkfs.exfat " + q(image_))) {
                why_ = "mkfs.exfat failed";
                return;
            }
            loop_ = output("losetup -f --show " + q(image_));
            if (loop_.empty()) {
                why_ = "no loop device to hold the image";
                return;
            }
            if (!sh("mount.exfat-fuse -o uid=0,gid=0,umask=0,allow_other " + q(loop_) + " " + q(dir_))) {
                why_ = "exfat-fuse cannot mount the image here";
                return;
            }
        }
        mounted_ = true;
    }
    ~SharedStick()
    {
        if (mounted_) {
            // A file system still busy for a moment (a process just ended) is unmounted lazily.
            if (!sh("fusermount3 -u " + q(dir_)))
                sh("fusermount3 -uz " + q(dir_));
        }
        if (!loop_.empty())
            sh("losetup -d " + q(loop_));
        ::rmdir(dir_.c_str());
        ::unlink(image_.c_str());
    }
    SharedStick(const SharedStick&) = delete;
    SharedStick& operator=(const SharedStick&) = delete;

    bool mounted() const { return mounted_; }
    // Why it is not mounted.
    const std::string& skipReason() const { return why_; }
    const std::string& dir() const { return dir_; }

    static const char* name(Kind kind) { return kind == Kind::Fat ? "Fat" : "ExFat"; }

private:
    static std::string q(const std::string& s)
    {
        std::string r = "'";
        for (const char c : s)
            r += c == '\'' ? std::string("'\\''") : std::string(1, c);
        return r + "'";
    }
    static bool sh(const std::string& cmd) { return ::system((cmd + " >/dev/null 2>&1").c_str()) == 0; }
    static std::string output(const std::string& cmd)
    {
        std::string out;
        if (FILE* p = ::popen((cmd + " 2>/dev/null").c_str(), "r")) {
            char buf[256];
            while (::fgets(buf, sizeof buf, p))
                out += buf;
            if (::pclose(p) != 0)
                out.clear();
        }
        while (!out.empty() && (out.back() == '\n' || out.back() == ' '))
            out.pop_back();
        return out;
    }

    std::string image_, dir_, loop_, why_;
    bool mounted_ = false;
};

}  // namespace testsupport
