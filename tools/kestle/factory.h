/* The factory applet: the factory record on /dev/mtd3 and, on the ZD-400PW board, its
 * Bluetooth eFuse write counter. */
#ifndef KESTLE_FACTORY_H
#define KESTLE_FACTORY_H

int factory_applet(int argc, char **argv);

#endif
