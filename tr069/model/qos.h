/* The QueueManagement block: six queues from config.Internet.QoS and one Classification per
 * enabled rule of config.Internet.QoSRules.QoSRule0 to 7. Rebuilt with the device only. */
#ifndef TR069_QOS_H
#define TR069_QOS_H

#include <vector>

#include "phone/config_object.h"

#define QOS_VALUES 18
#define QOS_QUEUE_FIELDS 12
#define QOS_CLASS_FIELDS 43
#define QOS_RULES 8
#define QOS_QUEUES 6

struct QosQueue {
    int instance;
    char value[QOS_QUEUE_FIELDS][265];
};

struct QosClassification {
    int instance;
    char value[QOS_CLASS_FIELDS][256];
};

struct QosBlock {
    char value[QOS_VALUES][6];
    int next_queue, next_class;
    std::vector<QosQueue> queues;
    std::vector<QosClassification> classes;
};

QosBlock *qos_block_create(void);
/* Fills the block; -1 without a tree. */
int qos_load(QosBlock *b, config_object *config, config_object *monitoring);
void qos_block_free(QosBlock *b);

/* Index of a QueueManagement, Queue or Classification parameter name, or -1. */
int qos_param_index(const char *name);
int qos_queue_field(const char *name);
int qos_class_field(const char *name);

/* Getters of the current device: new texts the caller frees, "" outside the tables. */
char *qos_get(int index);
char *qos_get_queue(int queue, int field);
char *qos_get_classification(int entry, int field);

#endif
