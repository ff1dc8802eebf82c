/* Local SIP ports of the profiles and the list that maps each to a second port for STUN. */
#ifndef VOIP_MAPPED_PORTS_H
#define VOIP_MAPPED_PORTS_H

#define MAPPED_PORTS_FILE "/tmp/mapped_ports"

struct mapped_port {
    int port;
    int mapped;
    struct mapped_port *next;
};

/* Head of the list (published for the SIP engine and STUN; read under config_mutex). */
extern struct mapped_port *mapped_ports_head;

/* Sets the local SIP port of account 0..7 (0 means 5060) and enters it into the list.
 * Takes config_mutex. */
void register_sip_port(int account, int port);
/* Adds port when absent, right after the head; use_counter takes the next counter value. */
void mapped_port_add(int port, int mapped, int use_counter);
/* device_path through the run root. 0 or -1. */
int mapped_ports_save(const char *device_path);
int mapped_ports_load(const char *device_path);
/* Forgets the list and sets the counter back to 8000 (tests). */
void mapped_ports_reset(void);
int mapped_ports_next(void);

#endif
