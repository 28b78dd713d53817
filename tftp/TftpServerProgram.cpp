// kv-tftp-server: serves a folder read-only by TFTP on UDP port 69, on one
// network interface or on all, for as long as it runs.
//
//   kv-tftp-server [--interface NAME] FOLDER
//
// The serving is dnsmasq's (package dnsmasq-base, which starts no service of
// its own), with DNS and DHCP off and only this command line, never a
// configuration file. Port 69 needs cap_net_bind_service: the package gives
// this program that file capability when it is installed. It passes the one
// capability on to dnsmasq alone, and only for an account in the dialout
// group (the station's operators) or root; this process itself keeps none
// while it waits for dnsmasq, passes SIGTERM, SIGINT and SIGHUP on to it, and
// ends with its status. (Started by root, dnsmasq serves as the user nobody
// and root's launcher keeps its rights, to signal it.) Before starting it checks the interface, the folder
// and the port, and ends with the status in TftpServerExit.h that names the
// cause.

#include "TftpServerExit.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <linux/capability.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const char *const kDnsmasq = "/usr/sbin/dnsmasq";
const char *const kOperatorGroup = "dialout";

pid_t server = -1;

[[noreturn]] void fail(int status, const std::string &message)
{
    std::fprintf(stderr, "kv-tftp-server: %s\n", message.c_str());
    std::exit(status);
}

std::string systemError(int error)
{
    return std::strerror(error);
}

bool inOperatorGroup()
{
    if (::getuid() == 0)
        return true;
    const group *operators = ::getgrnam(kOperatorGroup);
    if (!operators)
        return false;
    if (::getgid() == operators->gr_gid)
        return true;
    const int count = ::getgroups(0, nullptr);
    std::vector<gid_t> groups(count > 0 ? count : 0);
    if (count > 0 && ::getgroups(count, groups.data()) == count) {
        for (gid_t group : groups) {
            if (group == operators->gr_gid)
                return true;
        }
    }
    return false;
}

struct Capabilities {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};

    bool read() { return ::syscall(SYS_capget, &header, data) == 0; }
    bool write() { return ::syscall(SYS_capset, &header, data) == 0; }
};

constexpr unsigned kBindBit = 1u << CAP_NET_BIND_SERVICE; // in the first 32-bit word

// Binds port 69 the way dnsmasq will and lets it go again, so that a port
// another program holds, or one this account may not bind, is told apart
// before dnsmasq is started.
void checkPort(const char *interface)
{
    const int probe = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (probe < 0)
        fail(TftpServerExit::NotAllowed, "cannot make a UDP socket: " + systemError(errno));
    if (interface
        && ::setsockopt(probe, SOL_SOCKET, SO_BINDTODEVICE, interface, socklen_t(std::strlen(interface))) != 0)
        fail(TftpServerExit::NoInterface, std::string("cannot use interface ") + interface + ": " + systemError(errno));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(kTftpPort);
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    if (::bind(probe, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
        const int error = errno;
        if (error == EADDRINUSE)
            fail(TftpServerExit::PortTaken, "UDP port 69 is taken by another program");
        fail(TftpServerExit::NotAllowed, "may not bind UDP port 69: " + systemError(error));
    }
    ::close(probe);
}

// Hands cap_net_bind_service to the next program through the ambient set,
// which execve keeps for a program without file capabilities.
void passBindCapability()
{
    Capabilities caps;
    if (!caps.read())
        fail(TftpServerExit::NotAllowed, "cannot read its capabilities: " + systemError(errno));
    if (!(caps.data[0].permitted & kBindBit))
        return; // root, or a lowered port limit: checkPort found port 69 usable without it
    caps.data[0].inheritable |= kBindBit;
    if (!caps.write() || ::prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_RAISE, CAP_NET_BIND_SERVICE, 0, 0) != 0)
        fail(TftpServerExit::NotAllowed, "cannot pass on cap_net_bind_service: " + systemError(errno));
}

void dropAllCapabilities()
{
    ::prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0);
    Capabilities none;
    none.write();
}

std::vector<std::string> dnsmasqArguments(const char *interface, const std::string &folder)
{
    std::vector<std::string> arguments{
        kDnsmasq,          "--keep-in-foreground", "--conf-file=/dev/null", "--port=0", "--no-resolv",
        "--no-hosts",      "--pid-file=",          "--tftp-root=" + folder,
    };
    if (interface) {
        arguments.push_back(std::string("--enable-tftp=") + interface);
        arguments.push_back(std::string("--interface=") + interface);
        arguments.push_back("--bind-interfaces");
    } else {
        arguments.push_back("--enable-tftp");
    }
    return arguments;
}

void passOn(int signal)
{
    if (server > 0)
        ::kill(server, signal);
}

} // namespace

int main(int argc, char **argv)
{
    const char *interface = nullptr;
    int next = 1;
    if (argc > 2 && std::strcmp(argv[1], "--interface") == 0) {
        interface = argv[2];
        next = 3;
    }
    if (argc != next + 1 || argv[next][0] != '/')
        fail(TftpServerExit::Usage, "usage: kv-tftp-server [--interface NAME] /FOLDER");
    const std::string folder = argv[next];
    if (folder.find(',') != std::string::npos)
        fail(TftpServerExit::Usage, "the folder's name may not hold a comma: " + folder);
    if (interface && (std::strchr(interface, ',') || ::if_nametoindex(interface) == 0))
        fail(TftpServerExit::NoInterface, std::string("there is no network interface ") + interface);

    struct stat folderStat {};
    if (::stat(folder.c_str(), &folderStat) != 0 || !S_ISDIR(folderStat.st_mode)
        || ::access(folder.c_str(), R_OK | X_OK) != 0)
        fail(TftpServerExit::FolderUnreadable, folder + " is not a folder this account can read");

    if (!inOperatorGroup()) {
        dropAllCapabilities();
        fail(TftpServerExit::NotAllowed, std::string("only root and the group ") + kOperatorGroup
                                             + " may serve port 69 through it");
    }
    checkPort(interface);
    passBindCapability();
    if (::access(kDnsmasq, X_OK) != 0)
        fail(TftpServerExit::ServerMissing, std::string(kDnsmasq) + ": " + systemError(errno));

    const std::vector<std::string> words = dnsmasqArguments(interface, folder);
    std::vector<char *> serverArgv;
    for (const std::string &word : words)
        serverArgv.push_back(const_cast<char *>(word.c_str()));
    serverArgv.push_back(nullptr);

    const pid_t launcher = ::getpid();
    server = ::fork();
    if (server < 0)
        fail(TftpServerExit::NotAllowed, "cannot start dnsmasq: " + systemError(errno));
    if (server == 0) {
        // dnsmasq ends with this process, even one that is killed.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != launcher)
            ::_exit(1);
        ::execv(kDnsmasq, serverArgv.data());
        std::fprintf(stderr, "kv-tftp-server: %s: %s\n", kDnsmasq, std::strerror(errno));
        ::_exit(TftpServerExit::ServerMissing);
    }
    if (::getuid() != 0)
        dropAllCapabilities();
    struct sigaction action {};
    action.sa_handler = passOn;
    for (int signal : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(signal, &action, nullptr);

    int status = 0;
    while (::waitpid(server, &status, 0) < 0) {
        if (errno != EINTR)
            return 1;
    }
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return WEXITSTATUS(status);
}
