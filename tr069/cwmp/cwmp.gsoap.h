/* CWMP 1.0 messages for soapcpp2: the types of the methods this client speaks.
 * Written from the published CWMP 1.0 message definitions: SOAP 1.1 envelope, SOAP-encoded
 * arrays, unqualified child elements. Only the type serialisers are used; the client drives
 * the reversed exchange (requests from the server inside HTTP responses) itself. */

//gsoap cwmp schema namespace: urn:dslforum-org:cwmp-1-0
//gsoap cwmp schema elementForm: unqualified
//gsoap cwmp service encoding: encoded
//gsoap cwmp service style: rpc

struct SOAP_ENV__Header {
    mustUnderstand char *cwmp__ID;
};

/* Inform */
struct cwmp__DeviceIdStruct {
    char *Manufacturer;
    char *OUI;
    char *ProductClass;
    char *SerialNumber;
};
struct cwmp__EventStruct {
    char *EventCode;
    char *CommandKey;
};
struct EventList {
    struct cwmp__EventStruct *__ptrEventStruct;
    int __size;
};
/* A value carries its own xsi:type. */
struct ParameterValue {
    char *__item;
    @char *xsi__type;
};
struct cwmp__ParameterValueStruct {
    char *Name;
    struct ParameterValue Value;
};
struct ParameterValueList {
    struct cwmp__ParameterValueStruct *__ptrParameterValueStruct;
    int __size;
};
struct cwmp__Inform {
    struct cwmp__DeviceIdStruct DeviceId;
    struct EventList Event;
    unsigned int MaxEnvelopes;
    time_t CurrentTime;
    unsigned int RetryCount;
    struct ParameterValueList ParameterList;
};
struct cwmp__InformResponse {
    unsigned int MaxEnvelopes;
};

/* GetRPCMethods */
struct MethodList {
    char **__ptrstring;
    int __size;
};
struct cwmp__GetRPCMethods {
};
struct cwmp__GetRPCMethodsResponse {
    struct MethodList MethodList;
};

/* GetParameterValues */
struct ParameterNames {
    char **__ptrstring;
    int __size;
};
struct cwmp__GetParameterValues {
    struct ParameterNames ParameterNames;
};
struct cwmp__GetParameterValuesResponse {
    struct ParameterValueList ParameterList;
};

/* Reboot, FactoryReset */
struct cwmp__Reboot {
    char *CommandKey;
};
struct cwmp__RebootResponse {
};
struct cwmp__FactoryReset {
};
struct cwmp__FactoryResetResponse {
};

/* Download, Upload */
struct cwmp__Download {
    char *CommandKey;
    char *FileType;
    char *URL;
    char *Username;
    char *Password;
    unsigned int FileSize;
    char *TargetFileName;
    unsigned int DelaySeconds;
    char *SuccessURL;
    char *FailureURL;
};
struct cwmp__DownloadResponse {
    int Status;
    time_t StartTime;
    time_t CompleteTime;
};
struct cwmp__Upload {
    char *CommandKey;
    char *FileType;
    char *URL;
    char *Username;
    char *Password;
    unsigned int DelaySeconds;
};
struct cwmp__UploadResponse {
    int Status;
    time_t StartTime;
    time_t CompleteTime;
};

/* TransferComplete */
struct cwmp__FaultStruct {
    unsigned int FaultCode;
    char *FaultString;
};
struct cwmp__TransferComplete {
    char *CommandKey;
    struct cwmp__FaultStruct FaultStruct;
    time_t StartTime;
    time_t CompleteTime;
};
struct cwmp__TransferCompleteResponse {
};

/* The Fault response: SOAP-ENV:Fault whose detail holds cwmp:Fault. */
struct cwmp__SetParameterValuesFault {
    char *ParameterName;
    unsigned int FaultCode;
    char *FaultString;
};
struct cwmp__Fault {
    unsigned int FaultCode;
    char *FaultString;
    int __sizeSetParameterValuesFault;
    struct cwmp__SetParameterValuesFault *SetParameterValuesFault;
};
struct FaultDetail {
    struct cwmp__Fault *cwmp__Fault;
};
struct CwmpFaultEnvelope {
    char *faultcode;
    char *faultstring;
    struct FaultDetail *detail;
};
