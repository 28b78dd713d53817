#pragma once

// Console output a board prints for as long as one likes and that asks
// nothing: the boot loader's transfer and flash messages, then the booting
// kernel's log, over and over with fresh numbers.

#include <QByteArray>

#include <cstdio>

inline QByteArray consoleStream(qint64 size)
{
    static const char *const kernelLines[] = {
        "Linux version 4.14.221 (builder@buildhost) (gcc version 8.4.0 (OpenWrt GCC 8.4.0 r16279)) #0 Mon Feb 15 2021",
        "SoC Type: MediaTek MT7628AN ver:1 eco:2",
        "Memory: 59448K/65536K available (4271K kernel code, 178K rwdata, 920K rodata, 196K init, 201K bss)",
        "spi-mt7621 10000b00.spi: sys_freq: 193333333",
        "m25p80 spi0.0: gd25q64 (8192 Kbytes)",
        "4 fixed-partitions partitions found on MTD device spi0.0",
        "rt2880-pinmux pinctrl: pin 20 already requested by 10000c00.uartlite; cannot claim for gpio-hog",
        "mtk_soc_eth 10100000.ethernet eth0: mediatek frame engine at 0xb0100000, irq 5",
        "br-lan: port 1(eth0.1) entered forwarding state",
        "IPv6: ADDRCONF(NETDEV_CHANGE): br-lan: link becomes ready",
    };
    QByteArray text;
    text.reserve(size + 256);
    char line[256];
    for (int n = 0; text.size() < size; ++n) {
        const int written = (n % 50 < 10)
            ? std::snprintf(line, sizeof line, "raspi_erase_write: offs:%x len:10000 ....\r\n", n * 0x10000)
            : std::snprintf(line, sizeof line, "[%5d.%06d] %s\r\n", n / 100, (n * 7919) % 1000000,
                            kernelLines[n % 10]);
        text.append(line, written);
        if (n % 50 == 49)
            text.append(QByteArray(65, '#') + "\r\n\t ");
    }
    text.truncate(size);
    return text;
}
