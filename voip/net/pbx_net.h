/* The program's own address: the dotted IPv4 text of the interface it works on. */
#ifndef VOIP_PBX_NET_H
#define VOIP_PBX_NET_H

/* Looks up the address of interface name, which must be up, and stores name and dotted text.
 * 0, or -1 (the stored text is then empty). */
int pbx_net_getip(const char *name);
/* The text stored by the last pbx_net_getip; empty when it failed. */
const char *net_get_ip_text(void);

#endif
